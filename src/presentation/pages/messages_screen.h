#pragma once

#include "domain/entities/message_entity.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class DioClient;
class MessagesController;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The inbox: one tile per order with a conversation or that can be messaged. Loads when shown
// and on request; a thread that hands back a change reloads it.
class MessagesScreen : public QWidget {
    Q_OBJECT

public:
    // Null means the registry's client.
    explicit MessagesScreen(std::shared_ptr<DioClient> dio = nullptr, QWidget* parent = nullptr);
    ~MessagesScreen() override;

    MessagesController* controller() const { return _controller; }
    QToolButton* backButton() const { return _back; }
    QToolButton* refreshButton() const { return _refresh; }

    void _openThread(const Conversation& entry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    std::shared_ptr<DioClient> _dio;
    MessagesController* _controller;
    QToolButton* _back;
    QToolButton* _refresh;
    QStackedWidget* _body;
    QWidget* _list;
    QVBoxLayout* _rows;
    bool _started = false;
};
