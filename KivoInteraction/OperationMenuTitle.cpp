#include "KivoInteraction/OperationMenuTitle.h"

#include "KivoInteraction/InteractionStrings.h"

namespace kivo {

std::string operationMenuTitle(const OperationDescriptor& descriptor)
{
    if (descriptor.kind != OperationKind::convert)
        return descriptor.title;
    if (descriptor.id.rfind("archive.convert.", 0) == 0)
        return interactionLocalizedFormat("Compress to %@", { descriptor.id == "archive.convert.gz" ? "TAR.GZ" : descriptor.title });
    return interactionLocalizedFormat("Convert to %@", { descriptor.title });
}

}
