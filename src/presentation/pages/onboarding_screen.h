#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QPushButton;
class QVariantAnimation;

// The stored flag "onboarding_complete"; false when none is stored.
QCoro::Task<bool> isOnboardingComplete();

namespace onboarding_detail {
class Pager;
class PageMarks;
class MainButton;
} // namespace onboarding_detail

// The introduction shown on a machine's first start: four pages to page through or skip.
// Finishing or skipping stores "onboarding_complete" and then runs `onComplete`.
class OnboardingScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageCount = 4;

    explicit OnboardingScreen(std::function<void()> onComplete, QWidget* parent = nullptr);

    int currentPage() const { return _currentPage; }
    QPushButton* skipButton() const { return _skip; }
    QAbstractButton* mainButton() const;
    // The page titles, in order.
    static QStringList pageTitles();

Q_SIGNALS:
    void currentPageChanged(int page);

private:
    void nextPage();
    void skipOnboarding();
    void completeOnboarding();
    void setCurrentPage(int page);

    std::function<void()> _onComplete;
    int _currentPage = 0;
    QPushButton* _skip;
    onboarding_detail::Pager* _pager;
    onboarding_detail::PageMarks* _marks;
    onboarding_detail::MainButton* _button;
};

namespace onboarding_detail {

// The pages side by side; dragging or an animated move shows the page nearest to the middle.
class Pager : public QWidget {
    Q_OBJECT

public:
    explicit Pager(QWidget* parent = nullptr);
    void addPage(QWidget* page);
    int count() const { return int(_pages.size()); }
    int nearestPage() const;
    // Moves to `page` over 300 ms with an ease-in-out curve.
    void animateTo(int page);
    double offset() const { return _offset; }

Q_SIGNALS:
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setOffset(double offset);
    void layoutPages();

    QList<QWidget*> _pages;
    double _offset = 0.0; // pixels from the first page
    int _reported = 0;
    QVariantAnimation* _move;
    bool _dragging = false;
    double _dragStartX = 0;
    double _dragStartOffset = 0;
    double _lastMoveX = 0;
    quint64 _lastMoveTime = 0;
};

class PageMarks : public QWidget {
    Q_OBJECT

public:
    PageMarks(int count, QWidget* parent = nullptr);
    void setCurrent(int index);
    // Width of the mark at `index` as drawn now.
    double markWidth(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    int _current = 0;
    int _previous = 0;
    double _progress = 1.0;
    QVariantAnimation* _animation;
};

// "Continue" on a dark fill, or "Get Started" on the accent gradient with a glow on the last page.
class MainButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit MainButton(QWidget* parent = nullptr);
    void setFinal(bool isFinal);
    bool isFinal() const { return _final; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _final = false;
};

} // namespace onboarding_detail
