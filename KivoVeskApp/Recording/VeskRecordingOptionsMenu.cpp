/*
 * Builds a menu of checkable recording choices from a model and applies a pick to that model.
 * addChoice() stores a typed value on each item and connects it to selectChoice(), which picks the
 * model's setter by that type. The ticks are read from the model during construction only.
 */
#include "KivoVeskApp/Recording/VeskRecordingOptionsMenu.h"

#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "Platform/Localization.h"

namespace kivo {

namespace {

QString optionsMenuText(const char* table, const char* english)
{
    return QString::fromStdString(localized(table, english));
}

}

VeskRecordingOptionsMenu::VeskRecordingOptionsMenu(VeskRecordingControlModel& model, QWidget* parent)
    : QMenu(parent)
    , m_session(&model)
{
    const RecordingOptions& options = model.options();
    const bool hevc = model.capabilities().supportsHEVC;
    QMenu* format = addMenu(optionsMenuText("KivoVeskApp", "Format"));
    addChoice(format, "H.264", RecordingCodec::h264, options.codec == RecordingCodec::h264, true);
    // Without HEVC support the item stays listed but disabled, and it is still ticked if HEVC is
    // the stored codec.
    addChoice(format, "HEVC", RecordingCodec::hevc, options.codec == RecordingCodec::hevc, hevc);
    QMenu* rate = addMenu(optionsMenuText("KivoVeskApp", "Frame Rate"));
    addChoice(rate, optionsMenuText("KivoVeskApp", "30 fps"), RecordingFrameRate::fps30, options.frameRate == RecordingFrameRate::fps30, true);
    addChoice(rate, optionsMenuText("KivoVeskApp", "60 fps"), RecordingFrameRate::fps60, options.frameRate == RecordingFrameRate::fps60, true);
    QMenu* resolution = addMenu(optionsMenuText("KivoVeskApp", "Resolution"));
    addChoice(resolution, optionsMenuText("KivoVeskApp", "Standard (1x)"), RecordingResolution::standard,
        options.resolution == RecordingResolution::standard, true);
    // "Retina" names the other platform's screens; Linux desktops say HiDPI.
    addChoice(resolution, optionsMenuText("KivoVeskApp", "HiDPI"), RecordingResolution::native,
        options.resolution == RecordingResolution::native, true);
    addSeparator();
    addChoice(this, optionsMenuText("RecordingToolbar", "3-second countdown"), Countdown {}, model.countdownEnabled(), true);
}

QAction* VeskRecordingOptionsMenu::addChoice(QMenu* menu, const QString& title, Choice choice, bool ticked, bool enabled)
{
    QAction* item = menu->addAction(title);
    item->setCheckable(true);
    item->setChecked(ticked);
    item->setEnabled(enabled);
    // The whole variant is stored, not the value inside it, which is why selectChoice() asks for a
    // Choice; the header's metatype declaration covers this type.
    item->setData(QVariant::fromValue(choice));
    connect(item, &QAction::triggered, this, [this, item] { selectChoice(item); });
    return item;
}

void VeskRecordingOptionsMenu::selectChoice(QAction* item)
{
    // Direct calls are checked too: a disabled item, such as unsupported HEVC, or one without a
    // Choice is ignored.
    if (!item || !item->isEnabled() || !m_session || !item->data().canConvert<Choice>())
        return;
    const Choice choice = item->data().value<Choice>();
    VeskRecordingControlModel& model = *m_session;
    // For 60 fps the codec test fails, the frame rate test matches and setFrameRate() gets fps60.
    // The last branch takes whatever is left, now only Countdown, so a new alternative needs its
    // own test before it. Countdown holds no value, so the model's current setting is inverted and
    // the item's tick is not consulted.
    if (const auto* codec = std::get_if<RecordingCodec>(&choice))
        model.setCodec(*codec);
    else if (const auto* rate = std::get_if<RecordingFrameRate>(&choice))
        model.setFrameRate(*rate);
    else if (const auto* resolution = std::get_if<RecordingResolution>(&choice))
        model.setResolution(*resolution);
    else
        model.setCountdownEnabled(!model.countdownEnabled());
}

}
