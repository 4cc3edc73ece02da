#pragma once

#include "domain/entities/order.h"

#include <QWidget>

#include <chrono>
#include <memory>

class HttpOrdersRepository;
class OrderLogsSession;
class OverlayDialog;
class QAbstractButton;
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
    QAbstractButton* containerTab() const { return _containerTab; }
    QAbstractButton* deploymentTab() const { return _deploymentTab; }
    QAbstractButton* refreshButton() const { return _refresh; }
    QAbstractButton* closeButton() const { return _close; }
    // "spinner", "logs" or "empty": what the body shows.
    QString bodyState() const;
    QPlainTextEdit* logView() const { return _view; }

    QSize sizeHint() const override { return QSize(720, 560); }

    void _start();
    void _switchType(bool container);

private:
    void _onLogs(const QString& text);
    void _render();

    Order _order;
    std::shared_ptr<HttpOrdersRepository> _repository;
    bool _container;
    bool _loading = true;
    QString _logs;
    std::unique_ptr<OrderLogsSession> _session;
    QTimer* _waitTimer;
    QAbstractButton* _containerTab;
    QAbstractButton* _deploymentTab;
    QAbstractButton* _refresh;
    QAbstractButton* _close;
    QStackedWidget* _body;
    QPlainTextEdit* _view;
};
