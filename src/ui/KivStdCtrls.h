#pragma once
// Label controls of the user-interface library.
#include <QColor>
#include <QLabel>

class TKivLabel : public QLabel {
    Q_OBJECT
public:
    explicit TKivLabel(QWidget* parent = nullptr);
};

// An underlined link that changes colour under the mouse and opens its URL
// when clicked; OpenFailed says when no program on the desktop opened it.
class TKivURLLabel : public TKivLabel {
    Q_OBJECT
public:
    explicit TKivURLLabel(QWidget* parent = nullptr);

    QColor NormalColor() const { return FNormalColor; }
    void SetNormalColor(const QColor& color);
    QColor HoverColor() const { return FHoverColor; }
    void SetHoverColor(const QColor& color) { FHoverColor = color; }
    QString URL() const { return FURL; }
    void SetURL(const QString& url) { FURL = url; }

signals:
    void clicked();
    void OpenFailed();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void SetFontColor(const QColor& color);
    void Open();

    QColor FNormalColor = Qt::blue;
    QColor FHoverColor = Qt::red;
    QString FURL;
};

// Paints the longest beginning of its text that fits, followed by "...",
// and fewer dots when even those do not fit. The text itself stays whole.
class TKivTruncatingLabel : public TKivLabel {
    Q_OBJECT
public:
    explicit TKivTruncatingLabel(QWidget* parent = nullptr);

    QString DisplayText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
