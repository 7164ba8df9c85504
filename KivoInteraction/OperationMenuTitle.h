#pragma once

#include "KivoCore/Jobs/OperationDescriptor.h"

#include <string>

namespace kivo {

// The title an operation takes in a menu of actions, where every entry reads
// as a verb. Tools and file actions are titled so already ("Compress", "Copy
// Path"); a conversion is titled by its format alone ("JPG", "ZIP"), as the
// wheel's page of formats shows it: in a menu it reads "Convert to JPG", and
// an archive, which packs the files rather than converts them, "Compress to
// ZIP" (a gzip archive names its file's kind, "TAR.GZ"). The two the wheel
// names by a noun read "Remove Metadata" and "Upload to Filebin".
std::string operationMenuTitle(const OperationDescriptor& descriptor);

}
