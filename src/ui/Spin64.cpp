#include "ui/Spin64.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>

// The arrow bitmaps live in a static library; nothing else refers to their
// resource object, so it is registered explicitly before first use.
static void InitSpinResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(Spin64);
        return true;
    }();
    (void)done;
}

// ---- TTimerSpeedButton ----------------------------------------------------

TTimerSpeedButton::TTimerSpeedButton(QWidget* parent) : QToolButton(parent)
{
    // Speed buttons never take the focus; the pair draws the focus frame.
    setFocusPolicy(Qt::NoFocus);
}

void TTimerSpeedButton::SetButtonOptions(TButtonOptions options)
{
    FButtonOptions = options;
    update();
}

void TTimerSpeedButton::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !(FButtonOptions & RepeatOnHold))
        return;
    if (!FRepeatTimer) {
        FRepeatTimer = new QTimer(this);
        FRepeatTimer->setObjectName("RepeatTimer");
        // Coarse timers may fire a little early; the repeat must never come sooner.
        FRepeatTimer->setTimerType(Qt::PreciseTimer);
        connect(FRepeatTimer, &QTimer::timeout, this, &TTimerSpeedButton::TimerExpired);
    }
    FRepeatTimer->setInterval(kRepeatDelayMs);
    FRepeatTimer->start();
}

void TTimerSpeedButton::TimerExpired()
{
    if (FRepeatTimer->interval() != kRepeatIntervalMs)
        FRepeatTimer->setInterval(kRepeatIntervalMs);
    // Only the clicked signal: click() would lift the button, and the
    // release would then give no final click.
    if (!isDown())
        return;
    try {
        emit clicked(isChecked());
    } catch (...) {
        FRepeatTimer->stop();
        throw;
    }
}

void TTimerSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    QToolButton::mouseReleaseEvent(event);
    if (FRepeatTimer)
        FRepeatTimer->stop();
}

void TTimerSpeedButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!(FButtonOptions & ShowFocusFrame))
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(3, 3, -3, -3);
    if (isDown())
        option.rect.translate(1, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// ---- TSpinButton64 --------------------------------------------------------

namespace {
constexpr int kMinButtonWidth = 15;
}

TSpinButton64::TSpinButton64(QWidget* parent) : QWidget(parent)
{
    InitSpinResources();
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    auto makeButton = [this](const char* name) {
        auto* button = new TTimerSpeedButton(this);
        button->setObjectName(name);
        button->SetButtonOptions(TTimerSpeedButton::RepeatOnHold);
        connect(button, &QAbstractButton::clicked, this, [this, button] { ButtonClick(button); });
        connect(button, &QAbstractButton::pressed, this, [this, button] { ButtonMouseDown(button); });
        button->show();
        return button;
    };
    FUpButton = makeButton("UpButton");
    FDownButton = makeButton("DownButton");
    FFocusedButton = FUpButton;
    SetUpGlyph(QPixmap());
    SetDownGlyph(QPixmap());
    resize(20, 25);
}

void TSpinButton64::ApplyGlyph(TTimerSpeedButton* button, const QPixmap& glyph, int count)
{
    // A glyph strip holds up to four pictures side by side: normal first,
    // then the greyed one.
    const int width = glyph.width() / count;
    QIcon icon;
    icon.addPixmap(glyph.copy(0, 0, width, glyph.height()), QIcon::Normal);
    if (count >= 2)
        icon.addPixmap(glyph.copy(width, 0, width, glyph.height()), QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(width, glyph.height()));
    button->update();
}

void TSpinButton64::SetGlyph(TTimerSpeedButton* button, QPixmap& stored, int& count, const QPixmap& glyph,
                             const char* defaultGlyph)
{
    if (glyph.isNull()) {
        stored = QPixmap(defaultGlyph);
        count = 1;
    } else {
        stored = glyph;
    }
    ApplyGlyph(button, stored, count);
}

void TSpinButton64::SetUpGlyph(const QPixmap& glyph)
{
    SetGlyph(FUpButton, FUpGlyph, FUpNumGlyphs, glyph, ":/SpinUp64");
}

void TSpinButton64::SetDownGlyph(const QPixmap& glyph)
{
    SetGlyph(FDownButton, FDownGlyph, FDownNumGlyphs, glyph, ":/SpinDown64");
}

void TSpinButton64::SetUpNumGlyphs(int count)
{
    FUpNumGlyphs = std::clamp(count, 1, 4);
    ApplyGlyph(FUpButton, FUpGlyph, FUpNumGlyphs);
}

void TSpinButton64::SetDownNumGlyphs(int count)
{
    FDownNumGlyphs = std::clamp(count, 1, 4);
    ApplyGlyph(FDownButton, FDownGlyph, FDownNumGlyphs);
}

void TSpinButton64::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AdjustButtonSizes(width(), height());
}

void TSpinButton64::AdjustButtonSizes(int width, int height)
{
    width = std::max(width, kMinButtonWidth);
    if (width != this->width()) {
        resize(width, height); // comes back here with the adjusted size
        return;
    }
    const int upHeight = height / 2;
    FUpButton->setGeometry(0, 0, width, upHeight);
    // The two buttons share one pixel row.
    FDownButton->setGeometry(0, upHeight - 1, width, height - upHeight + 1);
}

void TSpinButton64::ButtonClick(TTimerSpeedButton* button)
{
    const TNotifyEvent& handler = button == FUpButton ? OnUpClick : OnDownClick;
    if (handler)
        handler(this);
}

static bool CanTakeFocus(const QWidget* widget)
{
    return widget->isEnabled() && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus);
}

void TSpinButton64::ButtonMouseDown(TTimerSpeedButton* button)
{
    SelectButton(button);
    if (FFocusControl && CanTakeFocus(FFocusControl) && !FFocusControl->hasFocus()) {
        FFocusControl->setFocus(Qt::MouseFocusReason);
        return;
    }
    if (CanTakeFocus(this) && !hasFocus())
        setFocus(Qt::MouseFocusReason);
}

void TSpinButton64::SelectButton(TTimerSpeedButton* button)
{
    if (!CanTakeFocus(this) || button == FFocusedButton)
        return;
    FFocusedButton->SetButtonOptions(FFocusedButton->ButtonOptions() & ~TTimerSpeedButton::ShowFocusFrame);
    FFocusedButton = button;
    if (hasFocus())
        FFocusedButton->SetButtonOptions(FFocusedButton->ButtonOptions() | TTimerSpeedButton::ShowFocusFrame);
}

void TSpinButton64::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    FFocusedButton->SetButtonOptions(FFocusedButton->ButtonOptions() | TTimerSpeedButton::ShowFocusFrame);
}

void TSpinButton64::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    FFocusedButton->SetButtonOptions(FFocusedButton->ButtonOptions() & ~TTimerSpeedButton::ShowFocusFrame);
}

void TSpinButton64::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        SelectButton(FUpButton);
        FUpButton->click();
        break;
    case Qt::Key_Down:
        SelectButton(FDownButton);
        FDownButton->click();
        break;
    case Qt::Key_Space:
        FFocusedButton->click();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---- TSpinEdit64 ----------------------------------------------------------

namespace {

constexpr int kSystemBorder = 1; // one border line, as the classic edit frame counts it
constexpr int kFrameWidth = 2;   // the sunken frame around the text

// Steps wrap at the ends of the 64-bit range instead of overflowing.
int64_t WrappingAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Entries of the edit's standard menu carry an object name in newer Qt
// versions and only their (translated) caption in older ones.
// The caption is Qt's own, in Qt's catalogue: ours must not repeat it.
bool IsEditAction(const QAction* action, const char* name, const char* caption)
{
    return action->objectName() == name || action->text().startsWith(QLineEdit::tr(caption));
}

} // namespace

TSpinEdit64::TSpinEdit64(QWidget* parent) : QLineEdit(parent)
{
    FButton = new TSpinButton64(this);
    FButton->setObjectName("Button");
    FButton->resize(15, 17);
    FButton->SetFocusControl(this);
    FButton->OnUpClick = [this](QObject*) { StepUp(); };
    FButton->OnDownClick = [this](QObject*) { StepDown(); };
    FButton->show();
    // Dropped text would slip past the character filter.
    setAcceptDrops(false);
    setText("0");
    setMinimumHeight(MinEditHeight());
    UpdateEditRect();
}

int TSpinEdit64::MinEditHeight() const
{
    const int fontHeight = QFontMetrics(font()).height();
    const int defaultHeight = QFontMetrics(QApplication::font()).height();
    return fontHeight + std::min(fontHeight, defaultHeight) / 4 + 4 * kSystemBorder + 2;
}

int64_t TSpinEdit64::Value() const
{
    bool ok = false;
    const qlonglong value = text().toLongLong(&ok, 10);
    return ok ? value : FMinValue;
}

void TSpinEdit64::SetValue(int64_t value)
{
    setText(QString::number(static_cast<qlonglong>(ClampValue(value))));
}

int64_t TSpinEdit64::ClampValue(int64_t value) const
{
    // Equal limits mean no limits at all.
    if (FMinValue == FMaxValue)
        return value;
    if (value < FMinValue)
        return FMinValue;
    if (value > FMaxValue)
        return FMaxValue;
    return value;
}

bool TSpinEdit64::AcceptsChar(QChar c) const
{
    const char16_t code = c.unicode();
    if (code < 32)
        return code != '\r' && (FEditorEnabled || code != '\b');
    if (!FEditorEnabled)
        return false;
    return c == '+' || c == '-' || (c >= '0' && c <= '9') || QString(c) == QLocale().decimalPoint();
}

void TSpinEdit64::StepUp()
{
    if (isReadOnly()) {
        Beep();
        return;
    }
    SetValue(WrappingAdd(Value(), FIncrement));
}

void TSpinEdit64::StepDown()
{
    if (isReadOnly()) {
        Beep();
        return;
    }
    SetValue(WrappingAdd(Value(), -static_cast<uint64_t>(FIncrement)));
}

void TSpinEdit64::Beep()
{
    QApplication::beep();
}

void TSpinEdit64::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        StepUp();
    else if (event->key() == Qt::Key_Down)
        StepDown();

    if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && !EditingAllowed()) {
        event->accept();
        return;
    }
    // Typed characters only: shortcuts, Delete and Return are keys, not text.
    // Return inserts nothing here and goes on to the dialog's default button.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = event->text();
    if (!shortcut && !enter && typed != QChar(0x7f) && RefusesText(typed)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TSpinEdit64::inputMethodEvent(QInputMethodEvent* event)
{
    if (RefusesText(event->commitString())) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TSpinEdit64::mouseReleaseEvent(QMouseEvent* event)
{
    // On X11 the middle button inserts the selected text, a paste that no
    // key and no paste command sees: it follows the rules of both.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection() &&
        (!EditingAllowed() || RefusesText(QApplication::clipboard()->text(QClipboard::Selection)))) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

bool TSpinEdit64::RefusesText(const QString& typed)
{
    for (QChar c : typed) {
        if (!AcceptsChar(c)) {
            Beep();
            return true;
        }
    }
    return false;
}

void TSpinEdit64::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!EditingAllowed()) {
        for (QAction* action : menu->actions()) {
            if (IsEditAction(action, "edit-cut", "Cu&t") ||
                IsEditAction(action, "edit-paste", "&Paste"))
                action->setEnabled(false);
        }
    }
    menu->exec(event->globalPos());
    delete menu;
}

void TSpinEdit64::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    if (height() < MinEditHeight()) {
        resize(width(), MinEditHeight());
        return;
    }
    const int pairWidth = FButton->width();
    // Inside the sunken frame, flush with its right edge.
    FButton->setGeometry(kFrameWidth + width() - pairWidth - 5, kFrameWidth, pairWidth, height() - 5);
    UpdateEditRect();
}

void TSpinEdit64::UpdateEditRect()
{
    // Keep the text clear of the arrows.
    setTextMargins(0, 0, FButton->width() + 2, 0);
}

void TSpinEdit64::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setMinimumHeight(MinEditHeight());
}

void TSpinEdit64::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // A click places the caret itself; only keyboard focus selects everything.
    if (FAutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton)) {
        selectAll();
        return;
    }
    // Qt selects all on Tab by itself; without AutoSelect the text stays unselected.
    const auto reason = event->reason();
    if (!FAutoSelect && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                         reason == Qt::ShortcutFocusReason))
        deselect();
}

void TSpinEdit64::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving the window or opening a menu is not leaving the field.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    const int64_t value = Value();
    if (ClampValue(value) != value)
        SetValue(value);
}
