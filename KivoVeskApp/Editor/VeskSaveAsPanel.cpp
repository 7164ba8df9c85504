/*
 * Builds the Save As dialog and the row of format, scale and quality controls beneath its file
 * browser. Both work on one VeskSaveOptions object that they neither copy nor own, so it has to
 * outlive them. A control writes its choice into the options, whose signals bring the controls
 * back in step. The options' format callback lets the dialog change its filter and the typed name.
 * Confirming gives the name its final extension before Qt's own checks, and the result is then
 * read through destination().
 */
#include "KivoVeskApp/Editor/VeskSaveAsPanel.h"

#include "KivoDesign/KivoSlider.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Editor/VeskSaveOptions.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

QString formatFilter(VeskFormat format)
{
    const QString extension = QString::fromLatin1(fileExtension(format).data(), qsizetype(fileExtension(format).size()));
    return QStringLiteral("%1 (*.%2)").arg(VeskSaveOptions::formatTitle(format), extension);
}

}

VeskSaveAccessory::VeskSaveAccessory(VeskSaveOptions& options, QWidget* parent)
    : QWidget(parent)
    , m_options(&options)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    auto* first = new QHBoxLayout;
    first->addWidget(new QLabel(editorText("Format"), this));
    m_format = new QComboBox(this);
    for (VeskFormat format : allVeskFormats)
        m_format->addItem(VeskSaveOptions::formatTitle(format));
    first->addWidget(m_format);
    first->addSpacing(16);
    first->addWidget(new QLabel(editorText("Scale"), this));
    m_scale = new QComboBox(this);
    m_scale->addItem(QStringLiteral("1\u00D7"), 1.0);
    m_scale->addItem(QStringLiteral("2\u00D7"), 2.0);
    m_scale->setFixedWidth(110);
    first->addWidget(m_scale);
    first->addStretch(1);
    column->addLayout(first);

    m_qualityRow = new QWidget(this);
    auto* second = new QHBoxLayout(m_qualityRow);
    second->setContentsMargins(0, 0, 0, 0);
    second->addWidget(new QLabel(editorText("Quality"), m_qualityRow));
    // The slider keeps no quality of its own: it reads and writes the options through this pair. A
    // write makes the options signal, and refresh() then updates the percentage beside it.
    m_slider = new KivoSlider({ [this] { return m_options->quality(); },
                                  [this](const double& value) { m_options->setQuality(value); } },
        0.1, 1, std::nullopt, {}, m_qualityRow);
    m_slider->setMinimumWidth(160);
    second->addWidget(m_slider, 1);
    m_qualityLabel = new QLabel(m_qualityRow);
    m_qualityLabel->setFont(barFont(12, QFont::Normal));
    // A fixed width keeps the slider from changing length as the text goes from "10 %" to "100 %".
    m_qualityLabel->setFixedWidth(40);
    m_qualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    second->addWidget(m_qualityLabel);
    column->addWidget(m_qualityRow);

    // The index is used directly on allVeskFormats, so the entries must stay in the order of that
    // list, as the loop above adds them.
    connect(m_format, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_options->setFormat(allVeskFormats[std::size_t(index)]); });
    connect(m_scale, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_options->setScale(m_scale->itemData(index).toDouble()); });
    connect(m_options, &VeskSaveOptions::formatChanged, this, &VeskSaveAccessory::refresh);
    connect(m_options, &VeskSaveOptions::qualityChanged, this, &VeskSaveAccessory::refresh);
    connect(m_options, &VeskSaveOptions::scaleChanged, this, &VeskSaveAccessory::refresh);
    refresh();
}

void VeskSaveAccessory::refresh()
{
    // The reverse of the picker's connection: the position of the stored format in allVeskFormats
    // is its entry in the picker.
    const auto index = std::find(allVeskFormats.begin(), allVeskFormats.end(), m_options->format()) - allVeskFormats.begin();
    if (m_format->currentIndex() != int(index))
        m_format->setCurrentIndex(int(index));
    // Two entries stand for all scales: 2 and above selects the second, anything less the first.
    // Moving the index fires the connection made in the constructor, so a document scale of 3 is
    // stored back as 2.
    m_scale->setCurrentIndex(m_options->scale() >= 2 ? 1 : 0);
    // PNG is lossless, so a quality has no meaning for it.
    m_qualityRow->setVisible(m_options->format() != VeskFormat::png);
    m_qualityLabel->setText(VeskSaveOptions::qualityLabel(m_options->quality()));
    m_slider->update();
}

VeskSaveAsPanel::VeskSaveAsPanel(QWidget* window, VeskSaveOptions& options, const QString& initialName,
    const std::filesystem::path& folder)
    : QFileDialog(window)
    , m_accessory(nullptr)
    , m_options(&options)
{
    // A dialog is a window of its own and would not take over the editor's font and palette
    // without this.
    setAttribute(Qt::WA_WindowPropagation);
    // The grid layout and the "fileNameEdit" child used below belong to Qt's widget dialog. A
    // native dialog has neither.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(editorText("Save As"));
    setNameFilter(formatFilter(VeskFormat::png));
    setDirectory(QString::fromStdString(folder.string()));
    selectFile(initialName);
    m_accessory = new VeskSaveAccessory(options, this);
    // Qt's dialog lays itself out in a grid: the accessory takes a row of
    // its own under the file browser and the name field.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(m_accessory, grid->rowCount(), 0, 1, grid->columnCount());
    // Registered last, so nothing the accessory does while it is set up can rename the initial
    // file. The callback holds this panel, so the options must not receive a format after the
    // panel has gone.
    options.setOnFormatChange([this](VeskFormat format) { applySaveFormat(format); });
}

QString VeskSaveAsPanel::nameField() const
{
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return edit->text();
    return {};
}

// Runs on each setFormat, even with an unchanged format. Repeating it does no harm, since
// "shot.jpg" renamed for JPEG is "shot.jpg" again.
void VeskSaveAsPanel::applySaveFormat(VeskFormat format)
{
    setNameFilter(formatFilter(format));
    const QString renamed = VeskSaveOptions::renamedForFormat(nameField(), format);
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(renamed);
    else
        selectFile(renamed);
}

void VeskSaveAsPanel::accept()
{
    // A relative name is looked up in the folder the dialog is showing, not in the process's
    // working directory. Without the edit field the name goes to Qt as it is.
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = edit ? edit->text().trimmed() : QString();
    // An empty field or a folder's name is the dialog's own business: it
    // refuses the one and opens the other.
    if (edit && !typed.isEmpty() && !QFileInfo(directory(), typed).isDir())
        edit->setText(VeskSaveOptions::nameForSaving(typed, m_options->format()));
    QFileDialog::accept();
}

std::optional<std::filesystem::path> VeskSaveAsPanel::destination() const
{
    // A cancelled or still open dialog has no destination. AnyFile mode selects a single file, so
    // the front one is the answer.
    if (result() != QDialog::Accepted || selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(selectedFiles().front().toStdString());
}

}
