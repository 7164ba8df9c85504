#pragma once

#include "KivoDesign/KivoBinding.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;

namespace kivo {

class PlissaColor;

// How one segment looks, selected or not. A null fill means clear.
struct KivoSegmentAppearance {
    static constexpr double fontSize = 12;
    static constexpr double height = 24;
    static constexpr double cornerRadius = 5;
    QFont::Weight fontWeight = QFont::Normal;
    const PlissaColor* textColor = nullptr;
    const PlissaColor* fillColor = nullptr;

    static KivoSegmentAppearance make(bool selected);
};

// The row that holds the segments: 2 points between them and around them,
// on a hairline rounded rectangle.
struct KivoSegmentedMetrics {
    static constexpr double spacing = 2;
    static constexpr double padding = 2;
    static constexpr double cornerRadius = 7;
};

// Which segments show as selected: every one whose value equals the
// selection, so repeated values light up together and a selection that
// matches no choice lights none.
template<typename T>
std::vector<bool> kivoSelectedSegments(const std::vector<std::pair<QString, T>>& choices, const T& selection)
{
    std::vector<bool> selected;
    selected.reserve(choices.size());
    for (const auto& choice : choices)
        selected.push_back(choice.second == selection);
    return selected;
}

// The widget part of the segmented control, independent of the value type.
// Each segment is a focusable plain button: a click, or Space while it has
// keyboard focus, writes its value.
class KivoSegmentedBase : public QWidget {
    Q_OBJECT
public:
    int segmentCount() const { return static_cast<int>(m_segments.size()); }
    QAbstractButton* segment(int index) const { return m_segments.at(index); }
    virtual bool isSegmentSelected(int index) const = 0;

    // Redraws after the caller changed the bound value itself.
    void refresh();

protected:
    KivoSegmentedBase(const std::vector<QString>& titles, QWidget* parent);
    virtual void selectSegment(int index) = 0;

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<QAbstractButton*> m_segments;
};

// A row of segments, each of which sets the bound value to its own value
// when clicked. Titles are shown as given.
template<typename T>
class KivoSegmented : public KivoSegmentedBase {
public:
    KivoSegmented(KivoBinding<T> selection, std::vector<std::pair<QString, T>> choices, QWidget* parent = nullptr)
        : KivoSegmentedBase(titlesOf(choices), parent)
        , m_selection(std::move(selection))
        , m_choices(std::move(choices))
    {
    }

    const std::vector<std::pair<QString, T>>& choices() const { return m_choices; }

    bool isSegmentSelected(int index) const override { return m_choices.at(index).second == m_selection.get(); }

protected:
    void selectSegment(int index) override
    {
        // Written also when it is already selected.
        m_selection.set(m_choices.at(index).second);
        refresh();
    }

private:
    static std::vector<QString> titlesOf(const std::vector<std::pair<QString, T>>& choices)
    {
        std::vector<QString> titles;
        for (const auto& choice : choices)
            titles.push_back(choice.first);
        return titles;
    }

    KivoBinding<T> m_selection;
    std::vector<std::pair<QString, T>> m_choices;
};

}
