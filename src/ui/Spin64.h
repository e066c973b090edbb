#pragma once
// A numeric edit for signed 64-bit values (byte offsets and limits beyond
// 32 bits) with a pair of arrow buttons that repeat while held down.
#include "ui/KivEvents.h"

#include <QFlags>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <cstdint>

class QTimer;

// A speed button that keeps clicking while the mouse holds it down: the
// first repeat after 400 ms, then one every 100 ms.
class TTimerSpeedButton : public QToolButton {
    Q_OBJECT
public:
    enum TButtonOption { RepeatOnHold = 1, ShowFocusFrame = 2 };
    Q_DECLARE_FLAGS(TButtonOptions, TButtonOption)

    static constexpr int kRepeatDelayMs = 400;
    static constexpr int kRepeatIntervalMs = 100;

    explicit TTimerSpeedButton(QWidget* parent = nullptr);

    TButtonOptions ButtonOptions() const { return FButtonOptions; }
    void SetButtonOptions(TButtonOptions options);
    QTimer* RepeatTimer() const { return FRepeatTimer; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void TimerExpired();

    TButtonOptions FButtonOptions;
    QTimer* FRepeatTimer = nullptr; // created on first use, owned by the button
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TTimerSpeedButton::TButtonOptions)

// The up and down arrows of a spin edit.
class TSpinButton64 : public QWidget {
    Q_OBJECT
public:
    explicit TSpinButton64(QWidget* parent = nullptr);

    TTimerSpeedButton* UpButton() const { return FUpButton; }
    TTimerSpeedButton* DownButton() const { return FDownButton; }
    TTimerSpeedButton* FocusedButton() const { return FFocusedButton; }

    QWidget* FocusControl() const { return FFocusControl; }
    void SetFocusControl(QWidget* control) { FFocusControl = control; }

    // A null pixmap loads the default arrow.
    void SetUpGlyph(const QPixmap& glyph);
    void SetDownGlyph(const QPixmap& glyph);
    QPixmap UpGlyph() const { return FUpGlyph; }
    QPixmap DownGlyph() const { return FDownGlyph; }
    int UpNumGlyphs() const { return FUpNumGlyphs; }
    int DownNumGlyphs() const { return FDownNumGlyphs; }
    void SetUpNumGlyphs(int count);
    void SetDownNumGlyphs(int count);

    TNotifyEvent OnUpClick;
    TNotifyEvent OnDownClick;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AdjustButtonSizes(int width, int height);
    void ButtonClick(TTimerSpeedButton* button);
    void ButtonMouseDown(TTimerSpeedButton* button);
    void SelectButton(TTimerSpeedButton* button);
    void ApplyGlyph(TTimerSpeedButton* button, const QPixmap& glyph, int count);
    void SetGlyph(TTimerSpeedButton* button, QPixmap& stored, int& count, const QPixmap& glyph,
                  const char* defaultGlyph);

    TTimerSpeedButton* FUpButton;
    TTimerSpeedButton* FDownButton;
    TTimerSpeedButton* FFocusedButton;
    QPointer<QWidget> FFocusControl; // cleared when that control is destroyed
    QPixmap FUpGlyph;
    QPixmap FDownGlyph;
    int FUpNumGlyphs = 1;
    int FDownNumGlyphs = 1;
};

class TSpinEdit64 : public QLineEdit {
    Q_OBJECT
public:
    explicit TSpinEdit64(QWidget* parent = nullptr);

    int64_t MinValue() const { return FMinValue; }
    void SetMinValue(int64_t value) { FMinValue = value; }
    int64_t MaxValue() const { return FMaxValue; }
    void SetMaxValue(int64_t value) { FMaxValue = value; }
    int64_t Increment() const { return FIncrement; }
    void SetIncrement(int64_t value) { FIncrement = value; }

    // Read: the text as a number, or MinValue when it is not one.
    int64_t Value() const;
    // Write: the text becomes the clamped value.
    void SetValue(int64_t value);

    bool EditorEnabled() const { return FEditorEnabled; }
    void SetEditorEnabled(bool enabled) { FEditorEnabled = enabled; }
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool autoSelect) { FAutoSelect = autoSelect; }

    TSpinButton64* Button() const { return FButton; }
    int MinEditHeight() const;

    virtual bool AcceptsChar(QChar c) const;
    virtual void StepUp();
    virtual void StepDown();

protected:
    // The refusal sound; a separate hook so a test can count refusals.
    virtual void Beep();

    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int64_t ClampValue(int64_t value) const;
    // Beeps and says so when a typed character is not accepted.
    bool RefusesText(const QString& typed);
    bool EditingAllowed() const { return FEditorEnabled && !isReadOnly(); }
    void UpdateEditRect();

    TSpinButton64* FButton;
    int64_t FMinValue = 0;
    int64_t FMaxValue = 0;
    int64_t FIncrement = 1;
    bool FEditorEnabled = true;
    bool FAutoSelect = true;
};
