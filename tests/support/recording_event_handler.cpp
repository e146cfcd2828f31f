/*
 * Records every CEventHandler callback as an EventRecord appended to events, in call order. The
 * seek and progress callbacks also write the cancel flag through AnswerCancel, which uses the
 * cancelWhen hook when one is set and cancelAll otherwise. FileRecovered can copy the recovered
 * file's bytes while its stream is live, then passes the stream to onFileRecovered. Of, LogLines
 * and LogTexts filter the stored records afterwards.
 */
#include "tests/support/recording_event_handler.h"

#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/data_stream.h"

namespace zvtest {
namespace {

// A null object gives empty text and a null object field; otherwise text holds the object's name
// at the time of the call.
EventRecord ObjectEvent(const char* op, CPluginBase* object) {
  EventRecord r;
  r.op = op;
  r.object = object;
  r.text = object ? object->GetName() : "";
  return r;
}

}  // namespace

void RecordingEventHandler::Log(const char* category, int level, const char* text) {
  EventRecord r;
  r.op = "Log";
  r.category = category;
  r.level = level;
  r.text = text;
  events.push_back(r);
}

void RecordingEventHandler::DataSourceAdded(CDataSource* s) {
  events.push_back(ObjectEvent("DataSourceAdded", s));
}
void RecordingEventHandler::DataSourceRemoved(CDataSource* s) {
  events.push_back(ObjectEvent("DataSourceRemoved", s));
}
void RecordingEventHandler::DataSourceChanged(CDataSource* s) {
  events.push_back(ObjectEvent("DataSourceChanged", s));
}
void RecordingEventHandler::ContentHandlerAdded(CContentHandler* h) {
  events.push_back(ObjectEvent("ContentHandlerAdded", h));
}
void RecordingEventHandler::ContentHandlerRemoved(CContentHandler* h) {
  events.push_back(ObjectEvent("ContentHandlerRemoved", h));
}
void RecordingEventHandler::ContentHandlerChanged(CContentHandler* h) {
  events.push_back(ObjectEvent("ContentHandlerChanged", h));
}

void RecordingEventHandler::AnswerCancel(const EventRecord& r, bool* cancel) {
  // The record is already in events when the hook runs, so a hook that inspects events sees this
  // call too.
  bool value = cancelWhen ? cancelWhen(r) : cancelAll;
  // A null cancel pointer gets no answer, but the call stays recorded.
  if (cancel) *cancel = value;
}

void RecordingEventHandler::DSSeek(CDataSource* s, std::int64_t offset, bool* cancel) {
  EventRecord r = ObjectEvent("DSSeek", s);
  r.a = offset;
  events.push_back(r);
  AnswerCancel(r, cancel);
}

void RecordingEventHandler::StreamSeek(CDataSource* s, std::int64_t offset, bool* cancel) {
  EventRecord r = ObjectEvent("StreamSeek", s);
  r.a = offset;
  events.push_back(r);
  AnswerCancel(r, cancel);
}

// Progress has no object, so text stays empty and object null.
void RecordingEventHandler::ScanProgress(std::int64_t block, std::int64_t count, bool* cancel) {
  EventRecord r;
  r.op = "ScanProgress";
  r.a = block;
  r.b = count;
  events.push_back(r);
  AnswerCancel(r, cancel);
}

void RecordingEventHandler::ScanFinished(bool completed, bool cancelled, int) {
  EventRecord r;
  r.op = "ScanFinished";
  // The bools are stored as 0 or 1 in the integer fields.
  r.a = completed;
  r.b = cancelled;
  events.push_back(r);
}

void RecordingEventHandler::FileRecovered(CContentHandler* h, CDataStream* file) {
  EventRecord r = ObjectEvent("FileRecovered", h);
  // -1 marks a null stream in both fields; the position is taken before the capture read below
  // moves it.
  r.a = file ? file->GetSize() : -1;
  r.b = file ? file->GetPosition() : -1;
  if (captureFiles && file) {
    // The buffer is sized to the whole file and the read starts at offset 0, whatever the stream's
    // position was.
    std::string bytes(static_cast<std::size_t>(file->GetSize()), '\0');
    file->SetPosition(0);
    std::int64_t got = file->Read(file->GetSize(), bytes.data());
    // A short read shrinks the copy, for example to 60 bytes when 100 were asked and 60 came back;
    // a negative result leaves it empty.
    bytes.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    r.extra = bytes;
    recoveredBytes.push_back(bytes);
  }
  events.push_back(r);
  // The capture read leaves the stream's position where that read stopped, so the hook sees it
  // moved.
  if (onFileRecovered) onFileRecovered(h, file);
}

std::vector<EventRecord> RecordingEventHandler::Of(const std::string& op) const {
  std::vector<EventRecord> out;
  for (const EventRecord& r : events)
    if (r.op == op) out.push_back(r);
  return out;
}

std::vector<std::string> RecordingEventHandler::LogLines() const {
  std::vector<std::string> out;
  // For example, category "scan" and text "done" give "[scan] done".
  for (const EventRecord& r : events)
    if (r.op == "Log") out.push_back("[" + r.category + "] " + r.text);
  return out;
}

std::vector<std::string> RecordingEventHandler::LogTexts(int level) const {
  std::vector<std::string> out;
  for (const EventRecord& r : events)
    if (r.op == "Log" && r.level == level) out.push_back(r.text);
  return out;
}

}  // namespace zvtest
