#pragma once

#include <QList>

#include <algorithm>
#include <iterator>

// A list that grows by whole pages. Appending a page never moves the rows already held, so a
// long list takes a next page in time of the page, not of the list. Reading by position looks
// the page up by binary search.
template <typename T> class PagedList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const T& operator*() const { return _list->_pages[_page][_row]; }
        const T* operator->() const { return &**this; }
        const_iterator& operator++()
        {
            if (++_row == _list->_pages[_page].size()) {
                ++_page;
                _row = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a._page == b._page && a._row == b._row;
        }

    private:
        friend class PagedList;
        const_iterator(const PagedList* list, qsizetype page)
            : _list(list)
            , _page(page)
        {
        }
        const PagedList* _list = nullptr;
        qsizetype _page = 0;
        qsizetype _row = 0;
    };

    qsizetype size() const { return _size; }
    bool isEmpty() const { return _size == 0; }

    const T& operator[](qsizetype position) const
    {
        Q_ASSERT(position >= 0 && position < _size);
        const auto after = std::upper_bound(_starts.cbegin(), _starts.cend(), position);
        const qsizetype page = qsizetype(after - _starts.cbegin()) - 1;
        return _pages[page][position - _starts[page]];
    }

    void clear()
    {
        _pages.clear();
        _starts.clear();
        _size = 0;
    }

    void append(QList<T> page)
    {
        if (page.isEmpty())
            return;
        _starts.append(_size);
        _size += page.size();
        _pages.append(std::move(page));
    }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, _pages.size()); }

private:
    QList<QList<T>> _pages; // none empty
    QList<qsizetype> _starts; // the position of each page's first row
    qsizetype _size = 0;
};
