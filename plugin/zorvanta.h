#pragma once
// CZorvanta: the engine as the GUI and every plugin see it. One object per
// process, reached through the core library's _GetZVSingleton or a plugin
// entry point's argument; it is never destroyed.
//
// The order of the operations is the contract between the separately built
// core library, program and plugins: never reorder or insert. All operations
// run in the caller's thread (the GUI's main thread) and take no lock; events
// reach the installed CEventHandler before the operation returns.

#include <cstdint>

class CContentHandler;
class CDataSource;
class CEventHandler;
class CPreviewHandler;
class CStartDeclaration;
class CThumbnailer;

class CZorvanta {
 public:
  virtual ~CZorvanta() {}

  // Sends "[" + category + "] " + text to the debug output, then the three
  // values to the installed event handler. Levels: 1 detail, 2 progress,
  // 3 milestones, 4 problems, 5 uncaught exceptions. Both texts non-null.
  virtual void Log(const char* category, int level, const char* text) = 0;

  // Registries, by index in name order from 0; null outside the range.
  virtual int GetContentHandlerCount() = 0;
  virtual CContentHandler* GetContentHandler(int index) = 0;
  // Loads a content-handler library given by absolute path; the outcome is
  // told only in the log.
  virtual void LoadCHPlugin(const char* path) = 0;
  virtual int GetPreviewHandlerCount() = 0;
  virtual CPreviewHandler* GetPreviewHandler(int index) = 0;
  virtual void LoadPVPlugin(const char* path) = 0;
  virtual int GetDataSourceCount() = 0;
  virtual CDataSource* GetDataSource(int index) = 0;
  // The registered source whose name equals name exactly, or null.
  virtual CDataSource* FindDataSource(const char* name) = 0;
  virtual void LoadDSPlugin(const char* path) = 0;
  // Asks every supported data-source module, in name order, to enumerate.
  virtual void EnumerateSources() = 0;

  // Mounts a disk image as a data source of 512-byte blocks; null on failure
  // with a Windows error code in the thread's last error.
  virtual CDataSource* MountFile(const char* imagePath) = 0;
  // Deletes a source that MountFile created.
  virtual void UnmountFile(CDataSource* source) = 0;
  // Scans the source with the enabled content handlers; returns when the
  // scan has ended. True when it was not cancelled and the source is still
  // ready at the end, also after read errors: only ScanFinished's completed
  // flag tells a scan that read every block from one that did not.
  virtual bool Scan(CDataSource* source) = 0;
  // Bytes; read once at the start of each scan.
  virtual void SetScanCacheSize(std::uint32_t bytes) = 0;
  virtual void SetScanReadAhead(std::uint32_t bytes) = 0;
  // Installs the event handler (null: none). Not owned; nothing is replayed.
  virtual void SetEventHandler(CEventHandler* handler) = 0;

  // Registration, called by the plugin objects themselves: from the end of
  // their constructors and the start of their destructors. The object must
  // answer GetName during the call.
  virtual void RegisterContentHandler(CContentHandler* handler) = 0;
  virtual void ContentHandlerChanged(CContentHandler* handler) = 0;
  virtual void UnregisterContentHandler(CContentHandler* handler) = 0;
  virtual void RegisterPreviewHandler(CPreviewHandler* handler) = 0;
  virtual void PreviewHandlerChanged(CPreviewHandler* handler) = 0;
  virtual void UnregisterPreviewHandler(CPreviewHandler* handler) = 0;
  virtual void AddDataSource(CDataSource* source) = 0;
  virtual void DataSourceChanged(CDataSource* source) = 0;
  virtual void RemoveDataSource(CDataSource* source) = 0;

  // Called by data sources before and after each block run they read or
  // write, with the byte offset reached. The caller sets *cancel to false
  // first and stops the transfer when it is true afterwards.
  virtual void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) = 0;

  // This project's own operations, after the designed ones. Only this
  // project's plugins and program call them, and the loader's version rule
  // ties those to this engine; an object that announced nothing is used
  // through its designed operations alone.
  //
  // Announces the start declaration of a content handler (null withdraws
  // it). The engine asks it when each scan starts, for the handlers enabled
  // then; it must live until it is withdrawn or the handler unregisters,
  // which also forgets it. The handler need not be registered yet.
  virtual void SetStartDeclaration(CContentHandler* handler, CStartDeclaration* declaration) = 0;
  // Announces the thumbnail operation of a previewer (null withdraws it), on
  // the same terms.
  virtual void SetThumbnailer(CPreviewHandler* previewer, CThumbnailer* thumbnailer) = 0;
  // The thumbnail operation that previewer announced, or null.
  virtual CThumbnailer* GetThumbnailer(CPreviewHandler* previewer) = 0;
  // Whether the last scan ended because its drive answered no read for too
  // long and no probe ahead read up to its end (plugin/unreadable_stretch.h:
  // a dying drive, not a damaged area), as opposed to read errors or a
  // drive that went away; then *lastSector is the last sector the drive
  // delivered (-1 when none). Set before that scan's ScanFinished, so that
  // its end message can name the sector, and cleared when the next scan
  // starts.
  virtual bool ScanGaveUpDrive(std::int64_t* lastSector) = 0;
  // How many blocks of its source the last scan could not read, each
  // counted once (they were scanned as zeros); 0 when it read every block it
  // asked for. Set before that scan's ScanFinished and cleared when the next
  // scan starts.
  virtual std::int64_t ScanUnreadableBlocks() = 0;
  // During the event handler's FileRecovered: whether the file delivered
  // ends where no end was found, so that it may be cut short: at its
  // handler's "MaxSize", where the scan stood when another file began or
  // the scan ended, at the medium's end before the end its handler named,
  // or at an end its handler answered after its search met bytes past it
  // that could not be read. False for a file whose end its handler found
  // in the medium's bytes, and outside FileRecovered.
  virtual bool FileRecoveredCut() = 0;
  // During the event handler's FileRecovered: how many of the bytes read
  // so far from the file delivered came as zeros though the drive had
  // delivered them to the scan before: the scan could not hold them (*why,
  // when given, says why in words; valid until FileRecovered returns) and
  // they could not be read again. 0 outside FileRecovered.
  virtual std::int64_t FileRecoveredNotKept(const char** why) = 0;
};
