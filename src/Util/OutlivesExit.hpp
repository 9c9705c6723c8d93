#ifndef QARNO_UTIL_OUTLIVESEXIT_HPP
#define QARNO_UTIL_OUTLIVESEXIT_HPP

#include <new>
#include <type_traits>
#include <utility>

namespace QARNO_4_0_0
{

/// Every static object of the library that is made at its first use (a
/// table, a registry, what the process remembers between runs) and has a
/// destructor is made in one of these, and never destroyed; this is the one
/// place that says which statics outlive the exit of the process, and why:
///
/// The exit of the process runs its handlers and destroys the static
/// objects in the reverse order of their registration and making: a static
/// made after a handler was registered is gone when that handler runs. A
/// static made at its first use is made during a run, after the handler of
/// the library (`ProcessEnding::watchExit`, registered as the first run of
/// the process starts) and after the handlers that the program registered
/// before that run. While the process exits, the library's code still
/// runs: the run under way in another thread goes on to the next point
/// where it stops (its next call of the program's code, a line of the file
/// it reads at its start, its end, whose files it writes) while the exit
/// waits for it in the library's handler; a handler of the program asks for
/// a run, which is refused, or resets the library between runs. Statics of
/// namespace scope are made at the load of the library, before any handler
/// is registered, and go after all of them; but those that hold what a
/// program reads after its run (the cache and the evaluation queue, with
/// the rules that their comparisons call) are made in one of these too: a
/// thread of the program may read its result there while another one
/// exits (a handler of SIGTERM that calls exit).
///
///     static const OutlivesExit<std::set<std::string>> keywords(
///         std::set<std::string>{"MAX_BB_EVAL", "MAX_EVAL"});
///     keywords->count(name);
///
/// What it holds is reached from its storage, part of the static object: a
/// leak checker at the exit finds it. A static without a destructor (a
/// number, an array of numbers or of C texts) needs none of this, nor do the
/// rows that a table is made from at its first use and that nothing reads
/// after (they are static only to keep them off the stack).
template <typename T> class OutlivesExit
{
public:
    template <typename... Args> explicit OutlivesExit(Args&&... args)
    {
        ::new (static_cast<void*>(_storage)) T(std::forward<Args>(args)...);
    }
    OutlivesExit(const OutlivesExit&) = delete;
    OutlivesExit& operator=(const OutlivesExit&) = delete;

    T& get() noexcept { return *std::launder(reinterpret_cast<T*>(_storage)); }
    const T& get() const noexcept { return *std::launder(reinterpret_cast<const T*>(_storage)); }
    T& operator*() noexcept { return get(); }
    const T& operator*() const noexcept { return get(); }
    T* operator->() noexcept { return &get(); }
    const T* operator->() const noexcept { return &get(); }

private:
    alignas(T) unsigned char _storage[sizeof(T)];
};

} // namespace QARNO_4_0_0

#endif
