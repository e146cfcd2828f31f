/*
 * Maps content handlers' MIME names onto the names the freedesktop database uses, through a fixed
 * table of pairs compared without regard to case. It also recognises handler types that have no
 * database name at all. Lookups walk the table in order, and a name that is not in it is returned
 * unchanged.
 */
#include "gui/config/mime_aliases.h"

#include <strings.h>

#include <array>
#include <string_view>

namespace {

struct Alias {
  std::string_view handler;
  std::string_view freedesktop;
};

// Only what the database does not resolve through its own aliases.
constexpr std::array<Alias, 16> kAliases = {{
    {"image/bitmap", "image/bmp"},
    {"audio/mid", "audio/midi"},
    {"audio/x-rmid", "audio/midi"},
    {"image/x-nef", "image/x-nikon-nef"},
    {"image/x-cr2", "image/x-canon-cr2"},
    {"image/x-crw", "image/x-canon-crw"},
    {"image/x-raf", "image/x-fuji-raf"},
    {"image/x-kdc", "image/x-kodak-kdc"},
    {"image/x-dcr", "image/x-kodak-dcr"},
    {"image/x-dng", "image/x-adobe-dng"},
    {"image/x-olympus-raw", "image/x-olympus-orf"},
    {"image/x-minolta-raw", "image/x-minolta-mrw"},
    {"image/x-x3f", "image/x-sigma-x3f"},
    {"application/x-arj-compressed", "application/x-arj"},
    {"application/x-adobeillustrator", "application/illustrator"},
    {"video/x-pn-realvideo", "application/vnd.rn-realmedia"},
}};

// Equal lengths are checked first, so strncasecmp compares whole names: "Image/Bitmap" matches
// "image/bitmap", but "image/bitmap2" does not.
bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string FreedesktopMimeType(const std::string& handlerType) {
  for (const Alias& a : kAliases) {
    // A match in any case, such as "AUDIO/MID", gives the row's target "audio/midi".
    if (Same(a.handler, handlerType)) return std::string(a.freedesktop);
  }
  return handlerType;
}

std::vector<std::pair<std::string, std::string>> MimeAliasTable() {
  std::vector<std::pair<std::string, std::string>> table;
  for (const Alias& a : kAliases) table.emplace_back(a.handler, a.freedesktop);
  return table;
}

bool HasNoFreedesktopType(const std::string& handlerType) {
  static constexpr std::string_view kNone[] = {"image/x-leica-raw", "image/x-psp", "audio/dss"};
  for (std::string_view t : kNone) {
    if (Same(t, handlerType)) return true;
  }
  // Any type that starts with this prefix, in any case, has no database name; types shorter than
  // the prefix fail the size check first.
  constexpr std::string_view kOutlookExpress = "application/x-oe-";
  return handlerType.size() >= kOutlookExpress.size() &&
         Same(std::string_view(handlerType).substr(0, kOutlookExpress.size()), kOutlookExpress);
}
