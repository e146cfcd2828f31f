#pragma once
// For the main window's tests: checks that every text the window shows is
// drawn whole at its present size -- labels, search groups, file types, tool
// captions, the file list's headings and the figures of the status row.

class QListWidget;
class TFormMain;

// Every line of the file-type list is as wide as the list at most, and the
// list shows a useful number of whole lines.
void ExpectFileTypesWhole(QListWidget* types);

// No file type's name, search group, label, heading, row of the file list,
// tool caption or status figure of form is shortened. The form must be shown and laid out.
void ExpectEveryTextWhole(TFormMain& form);
