/*
 * Offers the editor for a new image size and turns its three text fields into ImageResizeOptions.
 * The static options function is the single judge of the input: the check after each edit uses it
 * to switch apply and the hint, and the returned closure uses it to build the operation. Nothing
 * is stored between edits, so the widgets must still exist when the closure runs.
 */
#include "KivoVeskApp/Operations/VeskResizeTool.h"

#include "KivoDesign/KivoTextField.h"
#include "KivoInteraction/ToolSheet/ToolSheetReport.h"
#include "Platform/Localization.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace kivo {

namespace {

// A whole number of pixels from 1 to 65,536, or nothing for an empty field;
// false for anything else.
bool resizeToolSide(const QString& text, int& side)
{
    // Zero stands for a side left empty, which is why a typed 0 is refused below. " 800 " gives
    // 800, while "12.5" and "70000" give false.
    side = 0;
    if (text.trimmed().isEmpty())
        return true;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > 65536)
        return false;
    side = value;
    return true;
}

QString resizeToolText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

KivoTextField* resizeToolField(const QString& text, const QString& placeholder, QWidget* parent)
{
    auto* field = new KivoTextField(parent);
    field->lineEdit()->setText(text);
    field->lineEdit()->setPlaceholderText(placeholder);
    return field;
}

}

std::optional<ImageResizeOptions> VeskResizeTool::options(const Form& form)
{
    ImageResizeOptions options;
    int width = 0;
    int height = 0;
    if (!resizeToolSide(form.width, width) || !resizeToolSide(form.height, height))
        return std::nullopt;
    // One filled side is enough, and pixels win over the scale: width "800" with an empty height
    // gives 800 and 0, and the percent text is not even read. A bad side has already ended the
    // function, so it does not fall back to percent.
    if (width || height) {
        options.mode = ImageResizeOptions::Mode::dimensions;
        options.width = width;
        options.height = height;
        return options;
    }
    bool ok = false;
    const double percent = form.percent.trimmed().toDouble(&ok);
    if (!ok || !(percent > 0) || percent > 1000)
        return std::nullopt;
    options.mode = ImageResizeOptions::Mode::percent;
    options.percent = percent;
    return options;
}

ToolEditor VeskResizeTool::makeToolEditor(const std::vector<FileItem>&, ToolSheetReport& report) const
{
    auto* editor = new QWidget;
    auto* form = new QFormLayout(editor);
    form->setContentsMargins(0, 0, 0, 0);
    const Form initial;
    KivoTextField* width = resizeToolField(initial.width, resizeToolText("auto"), editor);
    KivoTextField* height = resizeToolField(initial.height, resizeToolText("auto"), editor);
    KivoTextField* percent = resizeToolField(initial.percent, QString(), editor);
    width->setObjectName(QStringLiteral("resizeWidth"));
    height->setObjectName(QStringLiteral("resizeHeight"));
    percent->setObjectName(QStringLiteral("resizePercent"));
    form->addRow(new QLabel(resizeToolText("Width (px)"), editor), width);
    form->addRow(new QLabel(resizeToolText("Height (px)"), editor), height);
    form->addRow(new QLabel(resizeToolText("Or scale (%)"), editor), percent);
    auto read = [width, height, percent] {
        return Form { width->lineEdit()->text(), height->lineEdit()->text(), percent->lineEdit()->text() };
    };
    ToolSheetReport* sheet = &report;
    auto check = [read, sheet] {
        const bool ok = options(read()).has_value();
        sheet->setEnabled(0, ok);
        sheet->setHint(0, ok ? QString() : resizeToolText("Enter a size in pixels or a scale in percent."));
    };
    // The check is not run for the starting form, which already gives valid options: both sides
    // empty and a scale of 50 percent.
    for (KivoTextField* field : { width, height, percent })
        QObject::connect(field->lineEdit(), &QLineEdit::textChanged, editor, check);
    return { editor, [read] {
                // Makes a plain ImageResize with the size fixed at this moment, not another
                // VeskResizeTool. Input that is no size would fall back to the default options, so
                // apply is kept off for it.
                return std::static_pointer_cast<FileOperation>(std::make_shared<ImageResize>(options(read()).value_or(ImageResizeOptions {})));
            } };
}

}
