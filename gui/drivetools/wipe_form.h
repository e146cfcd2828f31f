#pragma once
// TFormWipe: the modal dialog that overwrites a drive with zeros after a
// confirmation. The main routine creates one, FormWipe, for every wipe; the
// run itself is CWipeRun.

#include <cstdint>
#include <vector>

#include "gui/drivetools/progress_form.h"

class CDataSource;

class TFormWipe : public TProgressForm {
 public:
  // The start event: message 1225 of the designed dialog.
  static constexpr int kStartEvent = 1225;

  explicit TFormWipe(QWidget* parent = nullptr);

  // Font, caption ("WipeForm.Title") and button text from the language.
  void ApplyLanguage();
  // Wipes source: sets the labels, shows the dialog modally and returns when
  // it closed. A null source shows nothing.
  void Execute(CDataSource* source);

  CDataSource* Source = nullptr;
  // 131072 zero bytes once a run has been confirmed; kept after the run.
  std::vector<std::uint8_t> ZeroBuffer;

 protected:
  // The whole wipe (message 1225).
  void Run() override;
};

// The program's one wipe dialog, created by the main routine.
extern TFormWipe* FormWipe;
