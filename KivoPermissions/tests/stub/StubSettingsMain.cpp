// A stand-in for the desktop's settings program in the X11 tests: started under
// the settings program's name, so its window carries that WM_CLASS, it opens a
// window that looks like a settings panel and writes its pid where
// KIVO_STUB_SETTINGS_PID_FILE says.
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Settings"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    palette.setColor(QPalette::Base, QColor(235, 235, 237));
    palette.setColor(QPalette::WindowText, QColor(30, 30, 34));
    palette.setColor(QPalette::Text, QColor(30, 30, 34));
    palette.setColor(QPalette::Highlight, QColor(53, 132, 228));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new QListWidget(&window);
    sidebar->setFrameShape(QFrame::NoFrame);
    sidebar->setFixedWidth(200);
    for (const char* name : { "Wi-Fi", "Network", "Bluetooth", "Displays", "Sound", "Power", "Multitasking",
             "Appearance", "Applications", "Notifications", "Search", "Privacy", "Keyboard", "Mouse & Touchpad" })
        sidebar->addItem(QString::fromLatin1(name));
    sidebar->setCurrentRow(12);
    row->addWidget(sidebar);
    auto* page = new QVBoxLayout;
    page->setContentsMargins(32, 24, 32, 24);
    page->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Keyboard Shortcuts"), &window);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    page->addWidget(title);
    for (const char* line : { "Take a screenshot              Print", "Take a screenshot interactively   Shift+Print",
             "Capture an area                 Ctrl+Shift+4", "Switch windows                  Alt+Tab",
             "Show the overview               Super" }) {
        auto* label = new QLabel(QString::fromLatin1(line), &window);
        label->setFrameShape(QFrame::StyledPanel);
        label->setMargin(10);
        page->addWidget(label);
    }
    page->addStretch();
    row->addLayout(page, 1);
    window.resize(760, 520);
    window.move(160, 120);
    window.show();
    // A settings program started by the user's click comes to the front, as the
    // desktop's startup notification brings the real one there.
    QTimer::singleShot(100, &window, [&window] {
        window.raise();
        window.activateWindow();
    });
    if (const QByteArray pidFile = qgetenv("KIVO_STUB_SETTINGS_PID_FILE"); !pidFile.isEmpty()) {
        QFile file(QString::fromLocal8Bit(pidFile));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(qint64(::getpid())));
    }
    return app.exec();
}
