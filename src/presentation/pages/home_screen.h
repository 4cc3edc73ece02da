#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class ConnectionStatusIndicator;
class QHBoxLayout;
class QStackedWidget;
class QVariantAnimation;
struct DeepLinkRoute;

namespace home_detail {
// One tab of the strip: glyph and label; the selected look fades in and out over 200 ms.
class TabButton : public QAbstractButton {
    Q_OBJECT

public:
    TabButton(QString label, QString glyph, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QString label() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click asks for the tab; the selected look follows the view, not the click.
    void nextCheckState() override { }

private:
    void updateAccessibleName();

    QString _label;
    QString _glyph;
    bool _selected = false;
    double _progress = 0.0; // 0 unselected look, 1 selected look
    QVariantAnimation* _animation;
};
} // namespace home_detail

// What a signed-in user sees: the top bar, a strip of 11 tabs and the selected tab's page. All
// pages live as long as the view, so each keeps its state while hidden. The Market's page is built
// first; the others once it has shown its first list (their loads would hold it up), or as soon
// as one is asked for. A deep link switches to
// the tab it names; the order-status poll runs while a home view exists.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int tabCount = 11;
    static constexpr int fadeMs = 200;

    // `signedIn`: the user is signed in as the view is created, so the order-status poll is
    // (re)started unless it runs already.
    explicit HomeScreen(bool signedIn = false, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The tab a link opens, or -1 for a link that changes nothing.
    static int tabForLink(const DeepLinkRoute& route);

    static QStringList tabLabels();

    int currentTab() const { return _currentTab; }
    // Shows the tab at `index` after fading the page area out and in again. A request during a
    // fade replaces the earlier one; the current tab changes nothing.
    void selectTab(int index);

    // Builds the page if it is not built yet.
    QWidget* page(int index);
    home_detail::TabButton* tabButton(int index) const;
    // The page area's opacity, 1 outside of a tab switch.
    double pageOpacity() const { return _opacity; }
    // Where the connection indicator sits in the top bar.
    QWidget* connectionSlot() const { return _connectionSlot; }
    ConnectionStatusIndicator* connectionIndicator() const { return _connectionIndicator; }

Q_SIGNALS:
    void currentTabChanged(int index);

private:
    QWidget* buildTopBar();
    QWidget* buildTabStrip();
    void switchTab(int index);
    void setFadeValue(double value);
    void fadeOutFinished();
    QWidget* ensurePage(int index);
    void buildOtherPagesAfterMarket();
    void buildOtherPagesLater(int delayMs);
    void buildNextPage();

    void onDeepLink(const DeepLinkRoute& route);
    void registerDeepLinkListener();
    void unregisterDeepLinkListener();
    void startOrderStatusPoll();
    void stopOrderStatusPoll();

    int _currentTab = 0;
    int _requestedTab = 0;
    double _fadeValue = 1.0; // the fade's progress; the opacity is its eased value
    double _opacity = 1.0;
    QList<home_detail::TabButton*> _tabs;
    QStackedWidget* _pages;
    QWidget* _veil = nullptr;
    QVariantAnimation* _fade;
    QList<bool> _built;
    bool _othersScheduled = false;
    QWidget* _connectionSlot = nullptr;
    ConnectionStatusIndicator* _connectionIndicator = nullptr;
    int _linkListener = 0;
};
