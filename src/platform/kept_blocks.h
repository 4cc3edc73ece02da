#pragma once

#include <QByteArray>

#include <cstddef>

// The large blocks each refresh of a long list takes anew (the reply's buffer, the picture a page
// fades with), kept when freed for the next refresh while a page that refreshes is shown. Handed
// back to the system, every refresh wrote them into fresh 4 KiB pages, and each fresh page costs
// a fault and the kernel's zeroing: about 1,800 of them at 10,000 servers. Blocks on huge pages
// (the read's arena) go back at once: a fault per 2 MiB, and kept they would stay resident beside
// the live list's. While held, the heaps' free pages stay too (returnFreedPagesSoon waits for the
// hold to end).
namespace kept_blocks {

// Holds are counted; the last release hands back all that is kept and the heaps' free pages.
// So does a quiet minute after the last block came back (a timer of the application's).
void hold();
void release();
bool held();
// Hands back what is kept now and the heaps' free pages, holding on.
void handBack();

// One holder's hold, released with it.
class Hold {
public:
    Hold() = default;
    ~Hold() { set(false); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    void set(bool on)
    {
        if (on == _on)
            return;
        _on = on;
        if (on)
            hold();
        else
            release();
    }
    bool isOn() const { return _on; }

private:
    bool _on = false;
};

// A block of fresh mappings or a kept one: `size` bytes at least, at `data`.
struct Block {
    void* data = nullptr;
    std::size_t size = 0;
};
// Blocks from 512 KiB on lie on huge pages as far as they span whole ones; a tail of 512 KiB or
// more is given a huge page of its own. Throws std::bad_alloc when the system has no room.
Block take(std::size_t size);
// Kept while held (within a bound) when 64 KiB or more of it lies in 4 KiB pages, else unmapped.
// `block` is one that take answered.
void give(Block block);

// An empty array with room for `capacity` bytes: a kept one where one fits, else a new one with
// huge pages asked for where they fit (while held, with some room more, so that a slightly
// longer reply next time still fits).
QByteArray takeBytes(qsizetype capacity);
// Keeps the array's block for a later takeBytes while held, when `bytes` is its only holder and
// at least a megabyte large; else lets it go.
void giveBytes(QByteArray&& bytes);

// What is kept, in bytes.
std::size_t keptBytes();

} // namespace kept_blocks
