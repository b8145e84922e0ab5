#pragma once

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QString>
#include <QToolButton>

namespace brevant {

// The page background colour well of the new-document forms: a swatch that opens a colour
// dialog without alpha and writes the choice as "#RRGGBB".
class PageColourPicker : public QToolButton {
    Q_OBJECT
public:
    explicit PageColourPicker(QWidget* parent = nullptr);

    const QString& hex() const { return m_hex; }
    // Shows the colour of `hex`; a text that is no colour shows white.
    void setHex(const QString& hex);
    // The open colour dialog, if any.
    QColorDialog* dialog() const { return m_dialog; }

Q_SIGNALS:
    // The user chose a colour.
    void hexChanged(const QString& hex);

private:
    void choose();
    QColor colour() const;

    QString m_hex = QStringLiteral("#FFFFFF");
    QPointer<QColorDialog> m_dialog;
};

} // namespace brevant
