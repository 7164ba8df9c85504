/*
 * Builds the page that holds settings: a scrolling column with a heading and sections, where a
 * section is a box of rows. A section records its rows in m_rows as well as in the box's layout;
 * the layout places them, and the box reads the vector to draw the dividers. Sections and rows can
 * be added after construction.
 */
#include "PlissaSettings/SettingsSection.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kivo {

namespace {

constexpr int boxRadius = 10;

// The rounded box behind a section's rows, with a hairline between rows.
class SectionBox : public QWidget {
public:
    // Keeps a reference to the section's vector, so rows added later are seen without telling the
    // box.
    explicit SectionBox(std::vector<QWidget*>& rows, QWidget* parent) : QWidget(parent), m_rows(rows) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = PlissaAppearance::isDark();
        const QColor fill = dark ? QColor(255, 255, 255, 13) : QColor(255, 255, 255);
        const QColor edge = dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 22);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        // A pen of width 1 straddles its path; the inset of 0.5 keeps the whole edge inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), boxRadius, boxRadius);
        painter.setPen(QPen(PlissaChrome::separator(), 1));
        for (std::size_t i = 1; i < m_rows.size(); ++i) {
            const QWidget* row = m_rows[i];
            if (!row->isVisible())
                continue;
            // Half the layout's spacing of 11: a row starting at 50 gets its line at 44.5, midway
            // in the gap from 39 to 50. A change to the spacing must be made here too.
            const double y = row->geometry().top() - 5.5;
            painter.drawLine(QPointF(14, y), QPointF(width() - 14, y));
        }
    }

private:
    std::vector<QWidget*>& m_rows;
};

}

SettingsSection::SettingsSection(const std::optional<QString>& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (title) {
        auto* heading = new QLabel(*title, this);
        heading->setTextFormat(Qt::PlainText);
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        heading->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(heading);
    }
    m_box = new SectionBox(m_rows, this);
    m_boxLayout = new QVBoxLayout(m_box);
    m_boxLayout->setContentsMargins(10, 5, 10, 5);
    m_boxLayout->setSpacing(11);
    layout->addWidget(m_box);
}

void SettingsSection::addRow(QWidget* row)
{
    row->setMinimumHeight(30);
    // The row's wash sits inside the box with a little air around it.
    row->setContentsMargins(6, 3, 6, 3);
    // The vector holds plain pointers and never drops one, so a row has to stay alive as long as
    // the section is painted.
    m_rows.push_back(row);
    m_boxLayout->addWidget(row);
}

void SettingsSection::paintEvent(QPaintEvent*) { }

SettingsPage::SettingsPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 0, 28, 24);
    column->setSpacing(22);
    auto* heading = new QLabel(title, content);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.55);
    font.setWeight(QFont::Bold);
    heading->setFont(font);
    column->addWidget(heading);
    // A layout of its own lets addSection append later and still stay above the stretch, which
    // holds the content at the top.
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(22);
    column->addLayout(m_sections);
    column->addStretch(1);
    // setWidget takes ownership of content and turns its background filling on, which is why
    // filling is switched off again after it.
    scroll->setWidget(content);
    // The page shows the window's own background, not a scroll-area panel.
    content->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    outer->addWidget(scroll);
    setAccessibleName(title);
}

void SettingsPage::addSection(SettingsSection* section)
{
    m_sections->addWidget(section);
}

}
