#include "KivoVeskApp/Canvas/VeskColorPicker.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/Localization.h"
#include "Platform/Pasteboard.h"

namespace kivo {

VeskColorPicker& VeskEditorModel::colorPicker() const
{
    if (!m_colorPicker)
        m_colorPicker = std::make_shared<VeskColorPicker>();
    return *m_colorPicker;
}

std::optional<QString> VeskEditorModel::pickColor(VeskPoint point, Pasteboard& pasteboard)
{
    auto sample = colorPicker().sample(m_document, point, documentScale());
    if (!sample)
        return std::nullopt;
    // One write replaces the whole clipboard item; a refused write leaves the
    // user's clipboard as it was, and then nothing was copied to announce. The
    // write is recorded as ours, so Recent does not take the colour for a copy.
    PasteboardItem item;
    item.setData("text/plain", sample->hex.toStdString());
    if (!AppClipboardWrites::shared().write(pasteboard, item))
        return std::nullopt;
    presentColorNotice(QString::fromStdString(localized("KivoVeskApp", "Copied %1")).arg(sample->hex));
    return sample->hex;
}

}
