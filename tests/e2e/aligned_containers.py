#!/usr/bin/env python3
"""Makes real containers, each holding a JPEG picture whose first byte lies at a 512-byte
boundary of the container, with the tools that write such files: a PDF of photos by
ghostscript, a PDF embedding JPEGs as a converter of photos writes it, a ZIP of photos stored,
an EPUB and an ODT, an MP3 and an M4A with cover art, an MJPEG AVI, two MJPEG QuickTime movies
(one encoded, one of photos copied as frames) and a JPEG-compressed TIFF.

usage: aligned_containers.py [--cut] FOLDER

Writes each container into FOLDER and prints one line per container: "made NAME OFFSET" (the
aligned picture's offset) or "skipped NAME: WHY" (a tool is missing or failed). With --cut it
makes instead the PDF embedding JPEGs and the QuickTime movie of photos copied as frames with
their last picture at a boundary and cut before its end marker (its file runs on past the
container's end), and photo.jpg, a whole photo. Each container
is made with a parameter that shifts what lies before the picture (a comment segment in an
earlier photo, a title, the text of a chapter), made again until the picture lies
at a boundary."""

import os
import shutil
import subprocess
import sys
import zipfile

SECTOR = 512
SOI = b'\xff\xd8\xff'


class Skip(Exception):
    pass


def tool(name):
    for d in ('/usr/bin/', '/bin/', '/usr/local/bin/'):
        if os.access(d + name, os.X_OK):
            return d + name
    raise Skip('no ' + name)


def run(args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if r.returncode != 0:
        raise Skip(os.path.basename(args[0]) + ' failed: ' + r.stderr.decode(errors='replace')[-300:])


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def starts(data):
    out = []
    at = data.find(SOI, 1)
    while at >= 0:
        out.append(at)
        at = data.find(SOI, at + 1)
    return out


def with_comment(jpeg, n):
    """The photo with a comment segment of n bytes (n >= 4) after its SOI."""
    body = b'c' * (n - 4)
    return jpeg[:2] + b'\xff\xfe' + (len(body) + 2).to_bytes(2, 'big') + body + jpeg[2:]


def aligned(make, pick, first=0, step=1):
    """Calls make(pad) with pads until the pick-th JPEG start of what it returns lies at a
    boundary; returns (bytes, offset)."""
    pad = first
    for _ in range(8):
        data = make(pad)
        found = starts(data)
        if len(found) <= pick:
            raise Skip('no picture %d in the container' % pick)
        at = found[pick]
        short = (SECTOR - at % SECTOR) % SECTOR
        if short == 0:
            return data, at
        if short % step:
            short += SECTOR
        pad += short
    raise Skip('picture not aligned')


class Maker:
    def __init__(self, folder, cut=False):
        self.folder = folder
        self.cut = cut
        self.work = os.path.join(folder, 'work')
        os.makedirs(self.work, exist_ok=True)
        self.photos = []

    def path(self, name):
        return os.path.join(self.work, name)

    def make_photos(self):
        ffmpeg = tool('ffmpeg')
        for i in range(4):
            p = self.path('photo%d.jpg' % i)
            run([ffmpeg, '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                 'testsrc=size=160x120:rate=1', '-vf', 'hue=h=%d' % (40 * i), '-frames:v', '1',
                 '-q:v', '3', p])
            self.photos.append(read(p))

    def padded_photos(self, pad):
        """The photos, the first with a comment of pad bytes (shifting the later ones)."""
        out = list(self.photos)
        if pad:
            out[0] = with_comment(out[0], pad)
        if self.cut:
            out[-1] = out[-1][:-2] + b'\0\0'
        return out

    def picked(self):
        """The picture to align: the second, or the last one when it is cut."""
        return len(self.photos) - 1 if self.cut else 1

    # Ghostscript's PDF of photos (each photo's JPEG passed through as it is).
    def gs_pdf(self):
        gs = tool('gs')
        viewjpeg = None
        for root, _, files in os.walk('/usr/share/ghostscript'):
            if 'viewjpeg.ps' in files:
                viewjpeg = os.path.join(root, 'viewjpeg.ps')
        if viewjpeg is None:
            raise Skip('no viewjpeg.ps of ghostscript')

        def make(pad):
            names = []
            for i, p in enumerate(self.padded_photos(pad)):
                names.append(self.path('gs%d.jpg' % i))
                write(names[-1], p)
            out = self.path('photos.pdf')
            show = ' '.join('(%s) viewJPEG showpage' % n for n in names)
            run([gs, '-q', '-dNOPAUSE', '-dBATCH', '-dNOSAFER', '-sDEVICE=pdfwrite',
                 '-sOutputFile=' + out, viewjpeg, '-c', show])
            return read(out)
        return aligned(make, 1, 4)

    # A PDF embedding the photos as DCT images, one a page, as a photo-to-PDF converter writes it.
    def embedded_pdf(self):
        def make(pad):
            photos = self.padded_photos(pad)
            objs = [b'<< /Type /Catalog /Pages 2 0 R >>', None]
            kids = []
            for i, p in enumerate(photos):
                img = len(objs) + 1
                objs.append(b'<< /Type /XObject /Subtype /Image /Width 160 /Height 120 '
                            b'/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode '
                            b'/Length %d >>\nstream\n' % len(p) + p + b'\nendstream')
                content = b'q 160 0 0 120 0 0 cm /Im0 Do Q'
                objs.append(b'<< /Length %d >>\nstream\n' % len(content) + content +
                            b'\nendstream')
                kids.append(len(objs) + 1)
                objs.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 120] '
                            b'/Resources << /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>'
                            % (img, img + 1))
            objs[1] = (b'<< /Type /Pages /Kids [' + b' '.join(b'%d 0 R' % k for k in kids) +
                       b'] /Count %d >>' % len(kids))
            out = b'%PDF-1.3\n%\xbf\xf7\xa2\xfe\n'
            offsets = []
            for n, o in enumerate(objs, 1):
                offsets.append(len(out))
                out += b'%d 0 obj\n' % n + o + b'\nendobj\n'
            xref = len(out)
            out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
            for o in offsets:
                out += b'%010d 00000 n \n' % o
            out += (b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n'
                    % (len(objs) + 1, xref))
            return out
        return aligned(make, self.picked(), 4)

    def stored_zip(self):
        zip_ = tool('zip')

        def make(pad):
            names = []
            for i, p in enumerate(self.padded_photos(pad)):
                names.append('zip%d.jpg' % i)
                write(self.path(names[-1]), p)
            out = self.path('photos.zip')
            if os.path.exists(out):
                os.remove(out)
            if subprocess.run([zip_, '-q', '-X', '-0', out] + names, cwd=self.work).returncode:
                raise Skip('zip failed')
            return read(out)
        return aligned(make, 1, 4)

    def epub(self):
        zip_ = tool('zip')

        def make(pad):
            d = self.path('book')
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(os.path.join(d, 'META-INF'))
            os.makedirs(os.path.join(d, 'OEBPS', 'images'))
            write(os.path.join(d, 'mimetype'), b'application/epub+zip')
            write(os.path.join(d, 'META-INF', 'container.xml'),
                  b'<?xml version="1.0"?>\n<container version="1.0" xmlns="urn:oasis:names:tc:'
                  b'opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.'
                  b'opf" media-type="application/oebps-package+xml"/></rootfiles></container>\n')
            write(os.path.join(d, 'OEBPS', 'content.opf'),
                  b'<?xml version="1.0"?>\n<package xmlns="http://www.idpf.org/2007/opf" '
                  b'version="3.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/'
                  b'elements/1.1/"><dc:identifier id="id">book</dc:identifier><dc:title>Photos'
                  b'</dc:title><dc:language>en</dc:language></metadata><manifest><item id="c" '
                  b'href="chapter.xhtml" media-type="application/xhtml+xml"/><item id="p" '
                  b'href="images/photo.jpg" media-type="image/jpeg"/></manifest><spine><itemref '
                  b'idref="c"/></spine></package>\n')
            write(os.path.join(d, 'OEBPS', 'chapter.xhtml'),
                  b'<?xml version="1.0"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><body><p>' +
                  b'A chapter. ' * (pad // 11) + b'.' * (pad % 11) +
                  b'</p><img src="images/photo.jpg" alt=""/></body></html>\n')
            write(os.path.join(d, 'OEBPS', 'images', 'photo.jpg'), self.photos[0])
            out = self.path('photos.epub')
            if os.path.exists(out):
                os.remove(out)
            # The mimetype first and stored, then the rest.
            for names in (['mimetype'], ['META-INF/container.xml', 'OEBPS/content.opf',
                                         'OEBPS/chapter.xhtml', 'OEBPS/images/photo.jpg']):
                if subprocess.run([zip_, '-q', '-X', '-0', out] + names, cwd=d).returncode:
                    raise Skip('zip failed')
            return read(out)
        return aligned(make, 0)

    # An OpenDocument text as an office suite writes it: mimetype stored first, the XML
    # deflated, the picture stored.
    def odt(self):
        def make(pad):
            out = self.path('photos.odt')
            with zipfile.ZipFile(out, 'w') as z:
                z.writestr(zipfile.ZipInfo('mimetype', (2026, 1, 1, 0, 0, 0)),
                           'application/vnd.oasis.opendocument.text', zipfile.ZIP_STORED)
                for name, data, method in (
                        ('content.xml', '<?xml version="1.0"?><office:document-content '
                         'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0">'
                         '<office:body><office:text/></office:body></office:document-content>',
                         zipfile.ZIP_DEFLATED),
                        ('Pictures/10000000000000A000000078A1B2C3D4.jpg', self.padded_photos(pad)[0],
                         zipfile.ZIP_STORED),
                        ('Pictures/10000000000000A000000078E5F60718.jpg', self.photos[1],
                         zipfile.ZIP_STORED),
                        ('META-INF/manifest.xml', '<?xml version="1.0"?><manifest:manifest '
                         'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"/>',
                         zipfile.ZIP_DEFLATED)):
                    z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), data, method)
            return read(out)
        return aligned(make, 1, 4)

    def ffmpeg_made(self, name, options, pick, tune):
        ffmpeg = tool('ffmpeg')
        cover = self.path('cover.jpg')
        write(cover, self.photos[0])

        def make(pad):
            out = self.path(name)
            args = [ffmpeg, '-loglevel', 'error', '-y']
            args += [a.replace('COVER', cover) for a in options]
            run(args + tune(pad) + [out])
            return read(out)
        return make, pick

    def mp3(self):
        make, pick = self.ffmpeg_made(
            'cover.mp3', ['-f', 'lavfi', '-i', 'sine=duration=1', '-i', 'COVER', '-map', '0:a',
                          '-map', '1', '-c:a', 'libmp3lame', '-c:v', 'copy', '-id3v2_version',
                          '3', '-metadata:s:v', 'comment=Cover (front)'],
            0, lambda pad: ['-metadata', 'title=T' + 't' * pad])
        return aligned(make, pick)

    def m4a(self):
        make, pick = self.ffmpeg_made(
            'cover.m4a', ['-f', 'lavfi', '-i', 'sine=duration=1', '-i', 'COVER', '-map', '0:a',
                          '-map', '1', '-c:a', 'aac', '-c:v', 'copy', '-disposition:v',
                          'attached_pic'],
            0, lambda pad: ['-metadata', 'title=T' + 't' * pad])
        return aligned(make, pick)

    def avi(self):
        make, pick = self.ffmpeg_made(
            'mjpeg.avi', ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=1', '-c:v',
                          'mjpeg', '-q:v', '5'],
            1, lambda pad: ['-metadata', 'title=T' + 't' * pad])
        return aligned(make, pick, 0, 2)

    def mov_faststart(self):
        make, pick = self.ffmpeg_made(
            'faststart.mov', ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=1',
                              '-c:v', 'mjpeg', '-q:v', '5', '-movflags', '+faststart'],
            1, lambda pad: ['-metadata', 'title=T' + 't' * pad])
        return aligned(make, pick)

    # A QuickTime movie of photos as frames, copied as they are (the movie's index behind them).
    def mov_copied(self):
        ffmpeg = tool('ffmpeg')

        def make(pad):
            frames = self.path('frames.mjpeg')
            write(frames, b''.join(self.padded_photos(pad)))
            out = self.path('copied.mov')
            run([ffmpeg, '-loglevel', 'error', '-y', '-f', 'mjpeg', '-framerate', '5', '-i', frames,
                 '-c:v', 'copy', out])
            return read(out)
        return aligned(make, self.picked(), 4)

    # A TIFF whose strips are JPEG pictures: the strips follow one another from the header,
    # so the quality and rows per strip are tried until a strip lies at a boundary.
    def tiff(self):
        convert = tool('convert')
        src = self.path('tiff-source.jpg')
        write(src, self.photos[1])
        out = self.path('strips.tif')
        for rows in (8, 4, 16):
            for quality in range(40, 100):
                run([convert, src, '-compress', 'jpeg', '-quality', str(quality), '-define',
                     'tiff:rows-per-strip=%d' % rows, out])
                data = read(out)
                for at in starts(data):
                    if at % SECTOR == 0:
                        return data, at
        raise Skip('no strip at a boundary')


SHAPES = [('photos.pdf', 'gs_pdf'), ('embedded.pdf', 'embedded_pdf'), ('photos.zip', 'stored_zip'),
          ('photos.epub', 'epub'), ('photos.odt', 'odt'), ('cover.mp3', 'mp3'),
          ('cover.m4a', 'm4a'), ('mjpeg.avi', 'avi'), ('faststart.mov', 'mov_faststart'),
          ('copied.mov', 'mov_copied'), ('strips.tif', 'tiff')]
CUT_SHAPES = [('cut.pdf', 'embedded_pdf'), ('cut.mov', 'mov_copied')]


def main():
    args = sys.argv[1:]
    cut = args[:1] == ['--cut']
    if cut:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    folder = args[0]
    maker = Maker(folder, cut)
    shapes = CUT_SHAPES if cut else SHAPES
    try:
        maker.make_photos()
    except Skip as e:
        for name, _ in shapes:
            print('skipped %s: %s' % (name, e))
        return
    if cut:
        write(os.path.join(folder, 'photo.jpg'), maker.photos[0])
    for name, method in shapes:
        try:
            data, at = getattr(maker, method)()
        except Skip as e:
            print('skipped %s: %s' % (name, e))
            continue
        write(os.path.join(folder, name), data)
        print('made %s %d' % (name, at))
    shutil.rmtree(maker.work, ignore_errors=True)


if __name__ == '__main__':
    main()
