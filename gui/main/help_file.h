#pragma once
// Finding the user guide that Help opens: the branding's help file name
// resolved against the data folder. Only a regular file without execute
// bits whose real path lies inside the data folder is opened; the data
// folder can come from the environment, so nothing there may be run.

#include <optional>
#include <string>

// The canonical path of the help file, or nothing with the reason in *why.
std::optional<std::string> ResolveHelpFile(const std::string& dataFolder, const std::string& name,
                                           std::string* why);
