#pragma once

#include "domain/entities/order.h"

#include <QWidget>

#include <chrono>
#include <memory>

class ChipButton;
class HttpOrdersRepository;
class OrderLogsSession;
class OverlayDialog;
class QAbstractButton;
class QFont;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;

// The live log of one order, container or deployment, in a dark panel. Owns one session at a
// time; Refresh and a change of tab replace it, so the new session's first text always shows.
class OrderLogsDialog : public QWidget {
    Q_OBJECT

public:
    OrderLogsDialog(Order order, std::shared_ptr<HttpOrdersRepository> repository, bool container,
        QWidget* parent = nullptr);
    ~OrderLogsDialog() override;
    static OverlayDialog* open(QWidget* owner, const Order& order,
        std::shared_ptr<HttpOrdersRepository> repository, bool container);

    // How long the spinner waits for a first text; 10 s unless a test shortens it.
    void setWaitInterval(std::chrono::milliseconds wait);

    bool isContainer() const { return _container; }
    bool isLoading() const { return _loading; }
    QString logs() const { return _logs; }
    const OrderLogsSession* session() const { return _session.get(); }
    ChipButton* containerTab() const { return _containerTab; }
    ChipButton* deploymentTab() const { return _deploymentTab; }
    QAbstractButton* refreshButton() const { return _refresh; }
    QAbstractButton* closeButton() const { return _close; }
    // "spinner", "logs" or "empty": what the body shows.
    QString bodyState() const;
    QPlainTextEdit* logView() const { return _view; }
    // Pixels from one log line to the next: 1.4 times the size of `font`.
    static int linePitch(const QFont& font);

    QSize sizeHint() const override { return QSize(720, 560); }

    // The view takes a long text a piece per turn of the event loop, so that no turn takes
    // longer than a frame; a line longer than blockLength goes into the view in blocks of that
    // length (a block is laid out whole, however little of it shows).
    static constexpr qsizetype pieceLength = 16384;
    static constexpr qsizetype blockLength = 2048;
    // Whether the view holds all of the text.
    bool isLaidOut() const { return _laidOut == _shown.size(); }

    void _start();
    void _switchType(bool container);

private:
    void _onLogs(const QString& text);
    void _render();
    void _layOutPiece();

    Order _order;
    std::shared_ptr<HttpOrdersRepository> _repository;
    bool _container;
    bool _loading = true;
    QString _logs;
    std::unique_ptr<OrderLogsSession> _session;
    QTimer* _waitTimer;
    ChipButton* _containerTab;
    ChipButton* _deploymentTab;
    QAbstractButton* _refresh;
    QAbstractButton* _close;
    QStackedWidget* _body;
    QPlainTextEdit* _view;
    // The text the view holds or is being filled with, how much of it is in, and how long the
    // line at the end of the view runs.
    QString _shown;
    qsizetype _laidOut = 0;
    qsizetype _lineRun = 0;
    QTimer* _layoutTimer;
};
