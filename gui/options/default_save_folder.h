#pragma once
// The base folder for recovered files while no save folder is stored: the
// user's pictures folder, else the documents folder (the XDG user folders,
// as Qt reads them from user-dirs.dirs), else the home folder. A user folder
// counts as missing when Qt gives none or gives the home folder itself,
// which is how XDG switches a user folder off.
//
// The result always ends in "/". It is asked anew at every call, so a change
// of the user's folders shows at the next call; nothing is created or
// checked. Callers append the language text "Generic.DefaultRecoveredDirName".

#include <string>

std::string DefaultSaveFolder();
