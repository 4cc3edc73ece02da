#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

// The three ways to reach the service's support.
struct SupportContacts {
    // The live chat in the browser; carries the chat site's id in "website_id".
    QString liveChatLink;
    // "/support" on the service's web host.
    QString supportPageLink;
    QString email;

    static SupportContacts defaults();
};

namespace support_detail {
class SupportOptionCard;
}

// Opens a mail link in the user's mail client; true when one took it.
using MailLauncher = std::function<QCoro::Task<bool>(QUrl)>;

// The support page, pushed by the settings page: live chat, the support web page, or an e-mail.
// When the browser or the mail client cannot be opened it says so in a snack bar; for e-mail it
// puts the address on the clipboard instead. It has no back control; Escape leaves it.
class SupportScreen : public QWidget {
    Q_OBJECT

public:
    explicit SupportScreen(QWidget* parent = nullptr);
    explicit SupportScreen(SupportContacts contacts, QWidget* parent = nullptr);

    // "mailto:<address>?subject=MEXAL%20support%20request": spaces as %20, since mail clients
    // take a plus sign literally.
    static QUrl mailLink(const QString& address);

    const SupportContacts& contacts() const { return _contacts; }
    QList<support_detail::SupportOptionCard*> cards() const { return _cards; }
    // For tests: stands in for the platform's mail client.
    void setMailLauncher(MailLauncher launcher) { _mailLauncher = std::move(launcher); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _buildHeader();
    QCoro::Task<> _openWeb(QString link);
    QCoro::Task<> _emailUs();
    void _toast(const QString& message);

    SupportContacts _contacts;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
    MailLauncher _mailLauncher;
    QList<support_detail::SupportOptionCard*> _cards;
};

namespace support_detail {

// A card with a glyph tile, a title over a subtitle and a chevron; a tap anywhere runs it and
// spreads a ripple within its corners.
class SupportOptionCard : public QAbstractButton {
    Q_OBJECT

public:
    SupportOptionCard(const QString& glyph, const QString& title, const QString& subtitle,
        QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    QVariantAnimation* _ripple;
    QPointF _rippleCentre;
};

} // namespace support_detail
