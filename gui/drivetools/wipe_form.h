#pragma once
// TFormWipe: the modal dialog that overwrites a drive with zeros after a
// confirmation. The main routine creates one, FormWipe, for every wipe; the
// run itself is CWipeRun. The question (and any refusal before it) comes
// first, with this dialog hidden; the dialog, which says that the drive is
// being overwritten, opens only once the answer is Yes.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/drivetools/progress_form.h"

class CDataSource;
class CWipeRun;

class TFormWipe : public TProgressForm {
 public:
  // The start event: message 1225 of the designed dialog.
  static constexpr int kStartEvent = 1225;

  explicit TFormWipe(QWidget* parent = nullptr);
  ~TFormWipe() override;

  // Font, caption ("WipeForm.Title") and button text from the language.
  void ApplyLanguage();
  // Wipes source: asks, and only after Yes sets the labels, shows the
  // dialog modally and returns when it closed. A null source shows nothing.
  void Execute(CDataSource* source);

  CDataSource* Source = nullptr;
  // 131072 zero bytes once a run has been confirmed; kept after the run.
  std::vector<std::uint8_t> ZeroBuffer;

 protected:
  // The writing of a confirmed wipe (message 1225).
  void Run() override;

 private:
  // The wipe of the current Execute, from its question to its end.
  std::unique_ptr<CWipeRun> run_;
};

// The program's one wipe dialog, created by the main routine.
extern TFormWipe* FormWipe;
