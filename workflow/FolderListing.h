#pragma once

#include <dirent.h>

#include <string>
#include <vector>

namespace kivo {

// Every name an open listing gives but "." and "..", in the order it gives
// them; the listing is closed here, so that the caller may change the folder
// while it goes through the names.
std::vector<std::string> takeFolderListingNames(DIR* listing);

}
