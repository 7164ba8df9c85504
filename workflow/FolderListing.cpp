/*
 * Drains an open directory stream into a list of names, then closes it before handing the list
 * back.
 */
#include "workflow/FolderListing.h"

namespace kivo {

std::vector<std::string> takeFolderListingNames(DIR* listing)
{
    std::vector<std::string> names;
    while (auto* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

}
