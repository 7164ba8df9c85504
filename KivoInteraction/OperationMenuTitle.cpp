/*
 * Chooses a menu item's wording, by id for two operations and then by kind; one that is not a
 * conversion keeps its own title.
 */
#include "KivoInteraction/OperationMenuTitle.h"

#include "KivoInteraction/InteractionStrings.h"

namespace kivo {

std::string operationMenuTitle(const OperationDescriptor& descriptor)
{
    // The wheel names these by what they touch; the menu says what they do.
    if (descriptor.id == "metadata.remove")
        return interactionLocalized("Remove Metadata");
    if (descriptor.id == "action.filebin")
        return interactionLocalized("Upload to Filebin");
    if (descriptor.kind != OperationKind::convert)
        return descriptor.title;
    // Archive conversions read as compressing, and the gz one shows TAR.GZ instead of its title.
    if (descriptor.id.rfind("archive.convert.", 0) == 0)
        return interactionLocalizedFormat("Compress to %@", { descriptor.id == "archive.convert.gz" ? "TAR.GZ" : descriptor.title });
    return interactionLocalizedFormat("Convert to %@", { descriptor.title });
}

}
