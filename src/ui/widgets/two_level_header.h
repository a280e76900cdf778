#pragma once

#include <QHeaderView>

#include <utility>

namespace abonentary {

// The title row of a result grid. An "upper|lower" title is drawn in two levels:
// a run of neighbouring columns with the same upper text gets one joint upper
// cell over their own lower cells; a single-level title takes both levels. The
// section texts (and so the accessible column names) are the model's full titles.
class TwoLevelHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TwoLevelHeader(QWidget *parent = nullptr);

    // Bold titles on the tool-tip colour; centred titles.
    void setTitleStyle(bool boldOnInfoColour, bool centred);
    bool isBoldOnInfoColour() const { return m_infoColour; }

    // The first and last logical section of the run sharing `logicalIndex`'s upper
    // cell; {-1, -1} for a single-level title.
    std::pair<int, int> upperSpan(int logicalIndex) const;
    // Whether any title has two levels (the row is then two lines high).
    bool hasTwoLevels() const;

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    QString upperText(int logicalIndex) const;
    QString lowerText(int logicalIndex) const;
    int lineHeight() const;
    void paintCell(QPainter *painter, const QRect &rect, const QString &text, int logicalIndex) const;

    bool m_infoColour = false;
    bool m_centred = false;
};

} // namespace abonentary
