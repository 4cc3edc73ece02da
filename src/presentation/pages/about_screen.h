#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class ElidedLabel;
class GlyphView;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace about_detail {
class CollapsingHeader;
class LinkTile;
class FaqItem;
} // namespace about_detail

// The about and help page, pushed by the settings page: the product mark and version, links to
// the service's sites and community, questions that open in place, release notes and tips. Fixed
// text only; the one outside action is opening a link in the browser.
class AboutScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int expandedHeaderHeight = 200;
    static constexpr int collapsedHeaderHeight = 56;
    static constexpr int fadeMs = 500;

    explicit AboutScreen(QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return _scroll; }
    about_detail::CollapsingHeader* header() const { return _header; }
    QList<about_detail::LinkTile*> linkTiles() const { return _links; }
    QList<about_detail::FaqItem*> faqItems() const { return _faq; }
    // The section titles, top to bottom.
    QStringList sectionTitles() const { return _sectionTitles; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildContent();
    void followScroll();
    void _openUrl(const QString& link);

    QScrollArea* _scroll;
    QVBoxLayout* _contentLayout = nullptr;
    about_detail::CollapsingHeader* _header;
    QList<about_detail::LinkTile*> _links;
    QList<about_detail::FaqItem*> _faq;
    QStringList _sectionTitles;
    bool _faded = false;
};

namespace about_detail {

// The pinned header: 200 pixels with the product mark while the list is at its start, shrinking
// with the scroll to a 56-pixel bar that keeps the back control.
class CollapsingHeader : public QWidget {
    Q_OBJECT

public:
    explicit CollapsingHeader(QWidget* parent = nullptr);
    int extent() const { return height(); }
    QToolButton* backButton() const { return _back; }
    // The version under the product name.
    static QString versionTag();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _back;
};

// A row that opens an outside link when tapped anywhere.
class LinkTile : public QAbstractButton {
    Q_OBJECT

public:
    LinkTile(const QString& glyph, const QString& title, const QString& subtitle, QString link,
        QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QString link() const { return _link; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _link;
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
};

// A question whose answer opens and closes in place over 250 ms when the box is tapped.
class FaqItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int expandMs = 250;

    FaqItem(const QString& question, const QString& answer, QWidget* parent = nullptr);
    QString question() const;
    QString answer() const;
    bool isExpanded() const { return _isExpanded; }
    // How far the answer is open, 0 closed to 1 open, eased.
    double openness() const { return _openness; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _toggle();
    void setProgress(double progress);
    void render();
    int headerHeight(int width) const;
    int answerHeight(int width) const;
    void placeChildren();

    bool _isExpanded = false;
    double _progress = 0.0;
    double _openness = 0.0;
    QVariantAnimation* _expandController;
    GlyphView* _glyph;
    ElidedLabel* _question;
    GlyphView* _chevron;
    QWidget* _answerArea;
    ElidedLabel* _answer;
};

} // namespace about_detail
