#pragma once

// Where a download the page made is saved: a file name of its own in the download folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::shell {

// `name` with " (n)" before its suffix: the last extension, or the whole of a suffix the page
// gives its own documents (".vorngraph.json", ".workflow.json", ".inputs.json").
std::string numbered_file_name(std::string_view name, int n);

// A file in `folder` for the page's suggested name that neither leaves the folder nor replaces a
// file already there: the name's last part, numbered from 1 while that is taken.
std::filesystem::path unused_destination(const std::filesystem::path& folder,
                                         const std::string& suggested);

}  // namespace ostrel::shell
