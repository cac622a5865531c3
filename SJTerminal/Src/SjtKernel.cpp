// The terminal module: its control block and settings, the loading of UI modules, and the
// requests of a client's web session (connect, poll, control requests, close, error) with the
// session thread's wrapper.
#include "SjtKernel.h"

#include "DpClock.h"
#include "DpHttpReq.h"
#include "DpLogin.h"
#include "Linux/DpAccounts_Linux.h"
#include "SjtModule.h"
#include "SjtTerminal.h"

#include "TlxCrypt.h"
#include "TlxIniFile.h"
#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxSettingsFile.h"
#include "TlxThread.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/path.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SJT::Internals {

using TLX::Exceptions::CErrorLog;
using TLX::Exceptions::CExceptionLog;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;
using TLX::Threading::CWaiter;

namespace {

// The dispatcher's "Can't access requested file": answered with 404 here.
constexpr unsigned DP_ERR_FILE_ACCESS = 0x21010003;
// A real wait takes at most this long, so that a test's move of the clock is seen at once.
constexpr unsigned CLOCK_SLICE_MS = 50;

// Login windows that wait for their login, of one peer group (DP::PeerGroup: the local account,
// whatever loopback address it uses, or a remote /24 or /64) and in all. A window holds no thread
// while it waits for the person at its client (its session parks, CTsc_::m_bParkable), a box of it
// open or not (its boxes wait for their close without a modal loop, CTsc_::AwaitBoxClose), only
// while a request of its client is served or its login is checked, never a thread of the pool
// that serves the service port; so the bound of all is what the port's budget of
// connections allows (DP::CDLL_HttpReqBase::LoginWindowBound), not a number of threads. A connect
// beyond its group's bound closes the group's oldest window that is not busy with a login instead
// of being refused, as the port closes the oldest silent connection. A connect beyond the bound
// of all takes the place of a window of the group that holds the most windows per address (a
// local account's sixteen behind one address before a network's sixteen behind sixteen hosts),
// the groups counted as they share the port's budget (DP::ShareGroup: the /64s of one /48
// together): its own group when that holds as many, another group when that holds more per
// address than the caller's would with its new window, or when the caller holds none and the
// other at least one, so that however many groups hold one window each (a crowd of hundreds of
// networks), a newcomer is let in and two groups never take turns taking each other's windows
// beyond that; among groups that hold as many, the one whose newest window is the oldest gives
// way first. Of that group, a window whose client has not shown it yet gives way first, then, of
// the windows shown longer than a person takes to type a name and a password (PERSON_MS), the one
// whose client has been idle longest: a window a person has just opened and types into never
// gives way, however many networks connect after it, but to a caller whose group was granted
// fewer windows lately than the window's (a crowd that makes window after window holds no place
// against a caller new to the terminal). A connect whose every window in the way is
// busy or still a person's, or that finds none in the way, waits for a place for an answer wait,
// and only then is it refused; of the connects that wait, the one of the share group that holds
// the fewest windows, then of the one granted the fewest lately, takes the next place that comes
// free or gives way, so that a caller new to the terminal goes before a crowd whose every network
// had its window just now (OtherGoesFirst). A window is
// busy with a login only while it holds one of its group's seats of logins in flight
// (DP::CLoginSeats), so a few groups cannot make every window busy. The windows of a local
// administrator (root, group 0, RaidAdminGroup) are kept: they count for their own group's bound
// alone and are never closed for another group's window, so that whatever other callers hold, the
// administrator's connect is answered with a window that stays while the administrator types. A
// connect whose login data names an administrator's account (the automatic login of a client
// that logs its administrator in) takes one of MAX_ADMINISTRATOR_WAITS windows that are kept as
// well, one a group, until its login has been tried: a remote administrator is let in beside any
// crowd of other accounts' logins, and a crowd that names root to take those windows loses each
// at its first failed login. A window closed is told to its client (the refusal page through its
// poll, the session's end at the window's next request), as a connect refused is (the refusal
// page in its answer); either client's turn comes when a place of its group is free again: its
// next poll then makes it connect again.
constexpr unsigned MAX_LOGIN_WAITS_PER_PEER = 16;
constexpr unsigned MAX_ADMINISTRATOR_WAITS = 16;

// The bound of all, read once: the dispatcher sets it at its start.
size_t MaxLoginWaits() {
    static const size_t bound = DP::CDLL_HttpReqBase::LoginWindowBound();
    return bound;
}

struct LOGIN_WAIT {
    std::string Group;
    // The client's address, by which the windows of a group are counted per address.
    std::string Address;
    // Null until its window exists; under the lock, a window in the list is alive (its end takes
    // it out, under the lock, before the window goes).
    CTsc_* Tsc = nullptr;
    // The window's login is being checked.
    bool LoggingIn = false;
    // A local administrator's window; or one whose connect named an administrator's account and
    // found no other place (Named), kept until its login has been tried.
    bool Kept = false;
    bool Named = false;
    // Its client has sent the window's first request, which shows it.
    bool Shown = false;
    // When on the terminal's clock its client last sent a request of it (its connect at first),
    // and when it showed the window.
    uint64_t LastRequest = 0;
    uint64_t ShownAt = 0;
    // The group in which it shares the bound of all (DP::ShareGroup).
    std::string Share;
};

// A client whose window was closed for a newer one, or whose connect found no place: it is told
// of its turn when a place of its group is free. The turn stays until its connect takes a window:
// an offer its client does not take up within an answer wait (asleep, or another came first)
// passes on to the next client that polls, so that no told client waits with a place free.
struct LOGIN_TURN {
    CScb* Scb = nullptr;
    std::string Group;
    bool Kept = false;
    // When its client was last told that its turn has come; none while it waits untold.
    std::optional<uint64_t> OfferedAt;
    // Its client's connect is looking for a place now: it is told nothing meanwhile, since a tell
    // would bring a second connect behind it, which holds the client's next requests (a person's
    // click in the window the first one opened) for as long as it looks.
    bool Connecting = false;
};

struct LOGIN_WAITS {
    std::mutex Lock;
    // Rung when a window's login ends or a window leaves the list: a connect that waits for a
    // window in its way to give way looks again.
    std::condition_variable Changed;
    // Oldest first.
    std::list<LOGIN_WAIT> Waits;
    // Oldest first; a block at most once. A block goes from the list before it is deleted.
    std::list<LOGIN_TURN> Turns;
    // The connect of each share group that waits for a place beyond the bound of all, with when
    // it began to wait.
    std::map<std::string, uint64_t> Waiting;
    // When each share group was granted its windows of the last GRANTS_KEPT_MS.
    std::map<std::string, std::deque<uint64_t>> Granted;
};

// How long a window shown stays the place of the person who types into it: no connect takes its
// place meanwhile. Beyond it, the window whose client has been idle longest gives way first.
constexpr uint64_t PERSON_MS = 30000;
// How far back the windows granted to a share group count for its turn.
constexpr uint64_t GRANTS_KEPT_MS = 60000;

LOGIN_WAITS& LoginWaits() {
    static LOGIN_WAITS waits;
    return waits;
}

// The refusal page as statements of a poll's answer (defined with the other scripts below).
std::string RefusalStatements();

// The client of scb waits for its turn. Under the lock.
void AwaitTurn(LOGIN_WAITS& waits, CScb& scb, const std::string& group, bool kept) {
    for (LOGIN_TURN& turn : waits.Turns)
        if (turn.Scb == &scb) {
            // Its connect found no place after all: it waits untold again.
            turn.OfferedAt.reset();
            turn.Connecting = false;
            return;
        }
    waits.Turns.push_back(LOGIN_TURN{&scb, group, kept, std::nullopt});
}

// The windows of the group, and those that are not kept. Under the lock.
unsigned OfGroup(const LOGIN_WAITS& waits, const std::string& group) {
    return static_cast<unsigned>(
        std::count_if(waits.Waits.begin(), waits.Waits.end(),
                      [&](const LOGIN_WAIT& w) { return w.Group == group; }));
}

unsigned Unkept(const LOGIN_WAITS& waits) {
    return static_cast<unsigned>(std::count_if(waits.Waits.begin(), waits.Waits.end(),
                                               [](const LOGIN_WAIT& w) { return !w.Kept; }));
}

// The windows of each group and those that are not kept, counted in one look at the list: a look
// at every waiting client asks them for each client's group, and it runs under the lock that every
// connect, poll and window end take, so that a count per client, with hundreds of windows and of
// waiting clients, held every request of the terminal behind it.
struct WINDOW_COUNTS {
    std::unordered_map<std::string, unsigned> OfGroup;
    unsigned Unkept = 0;

    // Whether a window of the group may wait without closing another one.
    bool HasPlace(const std::string& group, bool kept) const {
        const auto found = OfGroup.find(group);
        return (found == OfGroup.end() || found->second < MAX_LOGIN_WAITS_PER_PEER) &&
               (kept || Unkept < MaxLoginWaits());
    }
};

WINDOW_COUNTS CountWindows(const LOGIN_WAITS& waits) {
    WINDOW_COUNTS counts;
    for (const LOGIN_WAIT& wait : waits.Waits) {
        ++counts.OfGroup[wait.Group];
        if (!wait.Kept)
            ++counts.Unkept;
    }
    return counts;
}

// Whether a window of the group may wait without closing another one. Under the lock.
bool HasPlace(const LOGIN_WAITS& waits, const std::string& group, bool kept) {
    return CountWindows(waits).HasPlace(group, kept);
}

// Whether the client of the turn was told less than an answer wait ago, so that it may still come,
// or has come and its connect looks for a place.
bool OfferedLately(const LOGIN_TURN& turn, uint64_t now) {
    return turn.Connecting || (turn.OfferedAt && MsSince(*turn.OfferedAt, now) < ANSWER_WAIT_MS);
}

// Tells the turn's client at its poll, which this wakes, to connect again. Under the lock.
void Offer(LOGIN_TURN& turn, uint64_t now) {
    TLX_TRACE(TRACE_REQUESTS, "A login window of %s is free: its waiting client connects again",
              turn.Group.c_str());
    turn.OfferedAt = now;
    turn.Scb->m_bTurnToTell = true;
    turn.Scb->WakePoll();
}

// Clients that no longer poll leave the list. Under the lock.
void DropLostTurns(LOGIN_WAITS& waits, uint64_t now) {
    waits.Turns.remove_if([&](const LOGIN_TURN& turn) {
        return turn.Scb->m_nActiveRequests.load() == 0 &&
               MsSince(turn.Scb->m_LastRequestTime.load(), now) >= LOST_CLIENT_MS;
    });
}

// A place came free: the oldest client waiting for its turn that has a place now, and was not told
// Whether a connect of the group would find a place now: a free one, or a window that may give way
// to it (PlaceFor, below). Under the lock.
bool PlaceFor(LOGIN_WAITS& waits, const std::string& group, bool kept);

// Whether the client of the turn is still there: it polls, or did within a poll's wait.
bool Polling(const LOGIN_TURN& turn, uint64_t now) {
    return turn.Scb->m_nActiveRequests.load() != 0 ||
           MsSince(turn.Scb->m_LastRequestTime.load(), now) < ANSWER_WAIT_MS + 1000;
}

// lately, is asked to connect again. Under the lock.
// The first client waiting for its turn that polls, was not told lately and would find a place;
// end when none. Whether a group would find a place is asked once for each group, and for a few
// groups at most in one look: the look runs under the lock that every connect and window end take.
std::list<LOGIN_TURN>::iterator FirstPlacedTurn(LOGIN_WAITS& waits, uint64_t now) {
    constexpr size_t GROUPS_LOOKED_AT = 8;
    std::map<std::pair<std::string, bool>, bool> placed;
    for (auto turn = waits.Turns.begin(); turn != waits.Turns.end(); ++turn) {
        if (OfferedLately(*turn, now) || !Polling(*turn, now))
            continue;
        const auto key = std::make_pair(turn->Group, turn->Kept);
        auto known = placed.find(key);
        if (known == placed.end()) {
            if (placed.size() >= GROUPS_LOOKED_AT)
                break;
            known = placed.emplace(key, PlaceFor(waits, turn->Group, turn->Kept)).first;
        }
        if (known->second)
            return turn;
    }
    return waits.Turns.end();
}

void GiveTurn(LOGIN_WAITS& waits) {
    const uint64_t now = NowMs();
    DropLostTurns(waits, now);
    const WINDOW_COUNTS counts = CountWindows(waits);
    for (LOGIN_TURN& turn : waits.Turns)
        if (!OfferedLately(turn, now) && Polling(turn, now) &&
            counts.HasPlace(turn.Group, turn.Kept)) {
            Offer(turn, now);
            return;
        }
}

// The same for a window that may have come to give way with time alone (a person's time passed),
// which the watch asks now and then: the look at windows that may give way is a longer one.
void GiveTurnToAWindowInTheWay(LOGIN_WAITS& waits) {
    const uint64_t now = NowMs();
    DropLostTurns(waits, now);
    const auto first = FirstPlacedTurn(waits, now);
    if (first != waits.Turns.end())
        Offer(*first, now);
}

// A poll of the client of scb, which may wait for its turn: a place it has is offered to it when
// it was not told lately, and its turn is the oldest with a place, or the oldest offer has gone
// untaken for an answer wait (that offer passes on to it).
void OfferAtPoll(CScb& scb) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    const uint64_t now = NowMs();
    DropLostTurns(waits, now);
    const auto own = std::find_if(waits.Turns.begin(), waits.Turns.end(),
                                  [&](const LOGIN_TURN& turn) { return turn.Scb == &scb; });
    if (own == waits.Turns.end() || OfferedLately(*own, now) ||
        !PlaceFor(waits, own->Group, own->Kept))
        return;
    const WINDOW_COUNTS counts = CountWindows(waits);
    const auto first =
        std::find_if(waits.Turns.begin(), waits.Turns.end(), [&](const LOGIN_TURN& turn) {
            return Polling(turn, now) && counts.HasPlace(turn.Group, turn.Kept);
        });
    if (first == own || first == waits.Turns.end()) {
        Offer(*own, now);
        return;
    }
    auto oldest = waits.Turns.end();
    for (auto it = waits.Turns.begin(); it != waits.Turns.end(); ++it)
        if (it != own && it->OfferedAt &&
            (oldest == waits.Turns.end() || *it->OfferedAt < *oldest->OfferedAt))
            oldest = it;
    if (oldest == waits.Turns.end() || OfferedLately(*oldest, now))
        return;
    oldest->OfferedAt.reset();
    Offer(*own, now);
}

// Closes the window if it waits for its client; false when it is busy. Its client is told through
// its poll and waits for its turn. Under the lock, which never waits for a lock that may be held
// while a client is written to (a session's state lock, a block's lock): one client that does not
// read must not hold up every connect and every window's end.
bool CloseLoginWait(LOGIN_WAITS& waits, std::list<LOGIN_WAIT>::iterator it) {
    if (!it->Tsc || it->LoggingIn)
        return false;
    CTsc_& tsc = *it->Tsc;
    {
        // The client's requests of the window look at the run state and the given-up mark
        // together, under the session's state lock. A window with a request of its client
        // handed over to it is busy with that request, which it answers.
        // A window whose state lock is held is busy as well: the holder may be writing to the
        // window's client.
        CSyncGuard state;
        if (tsc.m_State.Sync.TryEnter(state) != 1)
            return false;
        const int run = tsc.m_State.RunState;
        if ((run != RS_IDLE && run != RS_WAITING) || tsc.m_State.WaitState != 0)
            return false;
        tsc.m_State.RunState = RS_STOPPED;
        tsc.m_bGivenUp = true;
    }
    TLX_TRACE(TRACE_REQUESTS, "Login window of Client-Session-ID=%d (%s) closed for a newer one",
              tsc.m_ClientSessionId, it->Group.c_str());
    tsc.WakeUp();
    tsc.m_pScb->m_bRefusalToTell = true;
    tsc.m_pScb->WakePoll();
    AwaitTurn(waits, *tsc.m_pScb, it->Group, it->Kept);
    waits.Waits.erase(it);
    return true;
}

// Closes the group's oldest window that waits for its client, one that has shown itself before one
// whose client is still to send its first request; of the windows that are not kept only, unless
// all is set. False when there is none. Under the lock.
bool CloseOldestOfGroup(LOGIN_WAITS& waits, const std::string& group, bool all) {
    for (const bool shown : {true, false})
        for (auto it = waits.Waits.begin(); it != waits.Waits.end(); ++it)
            if (it->Group == group && it->Shown == shown && (all || !it->Kept) &&
                CloseLoginWait(waits, it))
                return true;
    return false;
}

size_t GrantedLately(LOGIN_WAITS& waits, const std::string& share, uint64_t now);

// Closes a window for a newcomer's connect, whose group was granted granted windows lately, of the
// first of the share groups in their order that has one to give: one whose client has not shown it
// yet, the oldest first, else the one whose client has been idle longest of the windows shown
// longer than a person takes, or of all shown when the share group was granted more windows lately
// than the newcomer's (a crowd that makes window after window takes no person's place, and makes
// room for a caller new to the terminal); never a kept one, nor one that is busy. False when there
// is none. The windows are sorted into their groups in one look at the list. Under the lock.
bool CloseForNewcomer(LOGIN_WAITS& waits, const std::vector<std::string>& shares, size_t granted) {
    std::unordered_map<std::string, std::vector<std::list<LOGIN_WAIT>::iterator>> ofShare;
    for (const std::string& share : shares)
        ofShare.emplace(share, std::vector<std::list<LOGIN_WAIT>::iterator>{});
    for (auto it = waits.Waits.begin(); it != waits.Waits.end(); ++it)
        if (auto found = ofShare.find(it->Share); found != ofShare.end() && !it->Kept)
            found->second.push_back(it);
    const uint64_t now = NowMs();
    for (const std::string& share : shares) {
        const std::vector<std::list<LOGIN_WAIT>::iterator>& windows = ofShare[share];
        for (const auto& it : windows)
            if (!it->Shown && CloseLoginWait(waits, it))
                return true;
        const bool servedMore = GrantedLately(waits, share, now) > granted;
        std::vector<std::list<LOGIN_WAIT>::iterator> shown;
        for (const auto& it : windows)
            if (it->Shown && (servedMore || MsSince(it->ShownAt, now) >= PERSON_MS))
                shown.push_back(it);
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return a->LastRequest < b->LastRequest;
        });
        if (std::any_of(shown.begin(), shown.end(),
                        [&](const auto& it) { return CloseLoginWait(waits, it); }))
            return true;
    }
    return false;
}

// Whether a window of one of the share groups may give way to a newcomer's connect whose group was
// granted granted windows lately, as CloseForNewcomer would close it (a window busy at that moment
// gives way then no more); in one look at the list. Under the lock.
bool MayGiveWay(LOGIN_WAITS& waits, const std::vector<std::string>& shares, size_t granted) {
    const uint64_t now = NowMs();
    std::unordered_map<std::string, bool> servedMore;
    for (const std::string& share : shares)
        servedMore.emplace(share, GrantedLately(waits, share, now) > granted);
    return std::any_of(waits.Waits.begin(), waits.Waits.end(), [&](const LOGIN_WAIT& wait) {
        const auto found = servedMore.find(wait.Share);
        return found != servedMore.end() && !wait.Kept && wait.Tsc && !wait.LoggingIn &&
               (!wait.Shown || found->second || MsSince(wait.ShownAt, now) >= PERSON_MS);
    });
}

// The windows of a group that are not kept, and the addresses they come from.
struct HOLDER {
    std::string Group;
    unsigned Windows = 0;
    std::set<std::string> Addresses;
    // The place of its newest window in the list.
    size_t Newest = 0;
    // Whether it holds more windows per address than other does (cross-multiplied, so that no
    // fraction is rounded).
    bool MoreThan(unsigned windows, size_t addresses) const {
        return uint64_t{Windows} * std::max<size_t>(addresses, 1) >
               uint64_t{windows} * std::max<size_t>(Addresses.size(), 1);
    }
};

// The share groups whose windows may give way to a connect of the share group from address beyond
// the bound of all, in the order in which they give way (the rule above MAX_LOGIN_WAITS_PER_PEER).
// Under the lock.
std::vector<std::string> GroupsInTheWay(const LOGIN_WAITS& waits, const std::string& group,
                                        const std::string& address) {
    std::vector<HOLDER> holders;
    std::unordered_map<std::string, size_t> holderOf;
    size_t position = 0;
    for (const LOGIN_WAIT& wait : waits.Waits) {
        ++position;
        if (wait.Kept)
            continue;
        const auto [at, added] = holderOf.emplace(wait.Share, holders.size());
        if (added)
            holders.push_back(HOLDER{wait.Share, 0, {}, 0});
        HOLDER& holder = holders[at->second];
        ++holder.Windows;
        holder.Addresses.insert(wait.Address);
        holder.Newest = position;
    }
    HOLDER caller{group, 0, {address}, 0};
    const auto own = std::find_if(holders.begin(), holders.end(),
                                  [&](const HOLDER& h) { return h.Group == group; });
    if (own != holders.end()) {
        caller.Windows = own->Windows;
        caller.Addresses.insert(own->Addresses.begin(), own->Addresses.end());
    }
    std::stable_sort(holders.begin(), holders.end(), [](const HOLDER& a, const HOLDER& b) {
        if (a.MoreThan(b.Windows, b.Addresses.size()))
            return true;
        if (b.MoreThan(a.Windows, a.Addresses.size()))
            return false;
        return a.Newest < b.Newest;
    });
    std::vector<std::string> inTheWay;
    // The caller's own group first when none holds more per address than it does.
    if (own != holders.end() && !std::any_of(holders.begin(), holders.end(), [&](const HOLDER& h) {
            return h.MoreThan(own->Windows, own->Addresses.size());
        }))
        inTheWay.push_back(group);
    for (const HOLDER& holder : holders) {
        if (holder.Group == group)
            continue;
        if (holder.MoreThan(caller.Windows + 1, caller.Addresses.size()) ||
            (caller.Windows == 0 && holder.Windows > 0))
            inTheWay.push_back(holder.Group);
    }
    return inTheWay;
}

bool PlaceFor(LOGIN_WAITS& waits, const std::string& group, bool kept) {
    if (HasPlace(waits, group, kept))
        return true;
    if (kept || OfGroup(waits, group) >= MAX_LOGIN_WAITS_PER_PEER)
        return false;
    const std::string share = DP::CDLL_HttpReqBase::ShareGroupOf(group);
    const size_t granted = GrantedLately(waits, share, NowMs());
    return MayGiveWay(waits, GroupsInTheWay(waits, share, {}), granted);
}

// A place may have come free, or a window have come to give way (a person's time passed): the
// first client waiting for its turn that polls and would find a place is told, unless it was told
// lately (then the next), as GiveTurn does when a window ends.
void OfferTurns() {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    if (!waits.Turns.empty())
        GiveTurnToAWindowInTheWay(waits);
}

// Whether a connect of the group whose login data names an administrator may take one of the
// administrators' kept windows now. Under the lock.
bool AdministratorPlace(const LOGIN_WAITS& waits, const std::string& group) {
    unsigned all = 0;
    for (const LOGIN_WAIT& wait : waits.Waits) {
        if (!wait.Named)
            continue;
        if (wait.Group == group)
            return false;
        ++all;
    }
    return all < MAX_ADMINISTRATOR_WAITS;
}

// The windows granted to the share group lately. Under the lock.
size_t GrantedLately(LOGIN_WAITS& waits, const std::string& share, uint64_t now) {
    const auto found = waits.Granted.find(share);
    if (found == waits.Granted.end())
        return 0;
    std::deque<uint64_t>& times = found->second;
    while (!times.empty() && MsSince(times.front(), now) >= GRANTS_KEPT_MS)
        times.pop_front();
    if (times.empty()) {
        waits.Granted.erase(found);
        return 0;
    }
    return times.size();
}

// Whether the connect of another share group that waits for a place beyond the bound of all goes
// before a connect of share (one that waits since since, or none that waits yet): the group that
// holds fewer windows goes first, then the group granted fewer lately, then the connect that has
// waited longer. So the turn goes round the groups fairly: a caller new to the terminal, who holds
// none and was granted none, goes before a crowd's networks, each of which had its window lately.
// Under the lock.
bool OtherGoesFirst(LOGIN_WAITS& waits, const std::string& share, std::optional<uint64_t> since) {
    if (waits.Waiting.empty() || (waits.Waiting.size() == 1 && waits.Waiting.count(share)))
        return false;
    const uint64_t now = NowMs();
    std::map<std::string, size_t> held;
    for (const auto& [waiting, _] : waits.Waiting)
        held[waiting] = 0;
    held[share] = 0;
    for (const LOGIN_WAIT& wait : waits.Waits)
        if (!wait.Kept)
            if (auto it = held.find(wait.Share); it != held.end())
                ++it->second;
    const auto rank = [&](const std::string& group, uint64_t waitingSince) {
        return std::make_tuple(held[group], GrantedLately(waits, group, now), waitingSince);
    };
    const auto own = rank(share, since.value_or(now));
    return std::any_of(waits.Waiting.begin(), waits.Waiting.end(), [&](const auto& other) {
        return other.first != share && rank(other.first, other.second) < own;
    });
}

// A place for a new window of the group from address, made by closing an older window where a
// bound is reached; the place to fill with the window (FillLoginWait), or none when no window
// gives way within an answer wait: the client of scb then waits for its turn. A connect beyond the
// bound of all whose windows in the way are all busy (with a login, or with a request of their
// clients), or that finds none in the way (every group holds as few as its own would), waits for
// a window to give way or a place to come free, for an answer wait at most, one connect of a
// share group at a time (the others wait for their turn at once): a crowd keeps no caller out for
// long who may take the place of one of its windows, and a caller whose group holds none is let in
// as soon as a window ends. named: the connect's login data names an administrator's account.
std::optional<std::list<LOGIN_WAIT>::iterator> TakeLoginWait(CScb& scb, const std::string& group,
                                                             const std::string& address, bool kept,
                                                             bool named) {
    LOGIN_WAITS& waits = LoginWaits();
    std::unique_lock<std::mutex> lock(waits.Lock);
    const uint64_t until = NowMs() + ANSWER_WAIT_MS;
    const std::string share = DP::CDLL_HttpReqBase::ShareGroupOf(group);
    // A connect that names an administrator takes one of the administrators' windows while one is
    // free: a window of the bound of all that it took would go again to the next newcomer's
    // connect before its login came.
    const bool asNamed = named && !kept && AdministratorPlace(waits, group);
    kept = kept || asNamed;
    std::optional<uint64_t> waiting;
    struct WAITING {
        LOGIN_WAITS& waits;
        const std::string& share;
        std::optional<uint64_t>& waiting;
        ~WAITING() {
            if (waiting)
                waits.Waiting.erase(share);
        }
    } counted{waits, share, waiting};
    for (LOGIN_TURN& turn : waits.Turns)
        if (turn.Scb == &scb)
            turn.Connecting = true;
    for (;;) {
        // An administrator's connect is never refused: beyond its own bound it closes its own
        // oldest window that waits, and when every one of them is busy it goes beyond the bound.
        bool ownBound = false;
        bool full = false;
        if (OfGroup(waits, group) >= MAX_LOGIN_WAITS_PER_PEER) {
            ownBound = !kept;
            full = !CloseOldestOfGroup(waits, group, true) && !kept;
        } else if (!kept && OtherGoesFirst(waits, share, waiting)) {
            // A place that comes free, or a window that may give way, goes to the connect whose
            // turn comes first.
            full = true;
        } else if (!kept && Unkept(waits) >= MaxLoginWaits()) {
            const std::vector<std::string> groups = GroupsInTheWay(waits, share, address);
            const size_t granted = GrantedLately(waits, share, NowMs());
            full = !CloseForNewcomer(waits, groups, granted);
        }
        if (full && !kept && !ownBound && !waiting && waits.Waiting.count(share) == 0) {
            waits.Waiting[share] = NowMs();
            waiting = waits.Waiting[share];
        }
        if (!full)
            break;
        // Beyond its own group's bound a connect waits for one of the group's busy windows.
        if (!(waiting || ownBound) || NowMs() >= until) {
            AwaitTurn(waits, scb, group, kept);
            return std::nullopt;
        }
        waits.Changed.wait_for(lock, std::chrono::milliseconds(CLOCK_SLICE_MS));
    }
    // The client's turn has come, even where a window it had before was closed for this one; a
    // tell of it that its poll has not yet taken is void.
    waits.Turns.remove_if([&](const LOGIN_TURN& turn) { return turn.Scb == &scb; });
    scb.m_bTurnToTell = false;
    const uint64_t now = NowMs();
    if (!kept)
        waits.Granted[share].push_back(now);
    waits.Waits.push_back(
        LOGIN_WAIT{group, address, nullptr, false, kept, asNamed, false, now, 0, share});
    return std::prev(waits.Waits.end());
}

void FillLoginWait(std::list<LOGIN_WAIT>::iterator place, CTsc_& tsc) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    place->Tsc = &tsc;
}

// The place taken for a window that was never made.
void DropLoginWait(std::list<LOGIN_WAIT>::iterator place) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    waits.Waits.erase(place);
    GiveTurn(waits);
    waits.Changed.notify_all();
}

void GiveLoginWait(CTsc_& tsc) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    // A window closed for a newer one has left the list already: its place went to that one.
    if (waits.Waits.remove_if([&](const LOGIN_WAIT& w) { return w.Tsc == &tsc; }) != 0) {
        GiveTurn(waits);
        waits.Changed.notify_all();
    }
}

// The block's client no longer waits for a turn: the block ends.
void ForgetTurn(CScb& scb) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    waits.Turns.remove_if([&](const LOGIN_TURN& turn) { return turn.Scb == &scb; });
}

const char EMPTY_UPDATE[] = "Update()\n{\n};\nUpdate();\n";
// The ends of sessions a block keeps for a client that sends the request of an end again.
constexpr size_t MAX_ENDED = 4;
// A poll buffer that holds no statement yet.
const char POLL_START[] = "Update()\n{\n";
const char NOT_READY[] = "Update()\n{\n Session.Ctrl.Ready = false;\n};\nUpdate();\n";
const char READY[] = "Update()\n{\n Session.Ctrl.Ready = true;\n};\nUpdate();\n";
const char SHUTDOWN_PAGE[] = "Update()\n{\n $0=Main.ShutdownPage;\n "
                             "Main.Main.getContentPane().moveToFront($0);\n $0.setVisible(true);\n "
                             "Main.StartReq();\n";
const char PAGE_HEAD[] = "Update()\n{\n $0=new javax.swing.JPanel(new java.awt.BorderLayout());\n "
                         "Main.ShutdownPage = $0;\n Main.Main.getContentPane().add($0);\n $1 = new "
                         "javax.swing.JLabel(\"";
// The refusal of a login window: message 35509 as a full page.
constexpr unsigned MSG_REFUSED = 35509;
// The client's answer when its session has gone from the service (a restart, or a web session
// that ended while the client was away): the page that says so, in front of the windows of
// before, and the client's next connect, which opens a login window.
constexpr unsigned MSG_LOGGED_OUT = 35506;
// The answer to a control request of a session whose client the terminal took as lost, or that a
// service which no longer knows it got: the session ends on the client, whose close request then
// brings its login window.
const char SESSION_QUIT[] = "Update()\n{\n Session.Ctrl.Quit = true;\n};\nUpdate();\n";
const char PAGE_LABEL[] = "\", javax.swing.SwingConstants.CENTER);\n $1.setFont(new "
                          "java.awt.Font(null, java.awt.Font.BOLD, 30));\n $0.add($1);\n";

// Adds a statement to a poll buffer: into its open frame, or a frame of its own after a closed one.
void AppendToPoll(std::string& buffer, const std::string& text) {
    if (!buffer.ends_with("};\nUpdate();\n"))
        buffer += text + "\n";
    else
        buffer += "Update()\n{\n" + text + "\n};\nUpdate();\n";
}

void Send(DP::CDLL_HttpReq& request, const std::string& body, unsigned status = 200,
          unsigned cache = 0) {
    request.SendResponse(body.data(), body.size(), status, "text/plain", cache);
}

std::string Message(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

std::string RefusalStatements() {
    // A page of its own, in front of the client's windows: the page the client shows when the
    // service stops stays the one of its connect.
    return " $0=new javax.swing.JPanel(new java.awt.BorderLayout());\n "
           "Main.Main.getContentPane().add($0);\n $1 = new javax.swing.JLabel(\"" +
           QuoteJava(Message(MSG_REFUSED)) + PAGE_LABEL +
           " Main.Main.getContentPane().moveToFront($0);\n $0.setVisible(true);";
}

// Whether the client of scb waits for its turn of a login window.
bool AwaitsTurn(CScb& scb) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    return std::any_of(waits.Turns.begin(), waits.Turns.end(),
                       [&](const LOGIN_TURN& turn) { return turn.Scb == &scb; });
}

// answer, a complete one, made to ask the client to confirm that it ran it.
std::string AskingToConfirm(const std::string& answer) {
    static const std::string end = "};\nUpdate();\n";
    if (answer.size() < end.size() ||
        answer.compare(answer.size() - end.size(), end.size(), end) != 0)
        return answer;
    return answer.substr(0, answer.size() - end.size()) + CONFIRM_STATEMENT + end;
}

// A kept answer runs once on the client, however often it is given: it marks itself run in a
// client property of the session's layered pane, and a copy given again holds its statements,
// and the variables of a first answer, under the condition that the client has not run it. What
// makes the client answer (the values it is to send, its confirmation, the invokes it is to ask
// for, the end of the session) and what it is to forget stand outside the condition, so that a
// client that ran the answer sends what the session waits for all the same.
const char ANSWER_MARK[] = "\"SJT.answer\"";
const char FRAME_OPEN[] = "Update()\n{\n";
const char FRAME_CLOSE[] = "};\nUpdate();\n";

// answer, a complete one or a round trip's, marked as answer number mark.
std::string MarkedAnswer(const std::string& answer, uint32_t mark) {
    const size_t open = answer.find(FRAME_OPEN);
    if (open == std::string::npos)
        return answer;
    const size_t at = open + std::strlen(FRAME_OPEN);
    return answer.substr(0, at) + " Session.Find(0).putClientProperty(" + ANSWER_MARK +
           ", Integer.valueOf(" + std::to_string(mark) + "));\n" + answer.substr(at);
}

// The marked answer number mark as it is given again.
std::string AnswerGivenAgain(const std::string& answer, uint32_t mark) {
    const size_t open = answer.find(FRAME_OPEN);
    const size_t closeLength = std::strlen(FRAME_CLOSE);
    if (open == std::string::npos || !answer.ends_with(FRAME_CLOSE))
        return answer;
    const size_t body = open + std::strlen(FRAME_OPEN);
    // The control statements end the frame, one a line.
    size_t tail = answer.size() - closeLength;
    while (tail > body) {
        const size_t line = answer.rfind('\n', tail - 2) + 1;
        const std::string_view text(answer.data() + line, tail - line);
        if (line < body ||
            !(text.starts_with(" Session.Ctrl.") || text.starts_with(" Main.PostInvokeRequest(")))
            break;
        tail = line;
    }
    const std::string unrun = "!Integer.valueOf(" + std::to_string(mark) +
                              ").equals(Session.Find(0).getClientProperty(" + ANSWER_MARK + "))";
    // The imports of a first answer hold for its whole script; its variables are set where the
    // client has not run it, as its statements are.
    std::string head;
    std::string variables;
    for (size_t line = 0; line < open;) {
        const size_t end = answer.find('\n', line) + 1;
        (answer.compare(line, 7, "import ") == 0 ? head : variables) +=
            answer.substr(line, end - line);
        line = end;
    }
    if (!variables.empty())
        head += "if (" + unrun + ") {\n" + variables + "}\n";
    return head + FRAME_OPEN + " if (" + unrun + ") {\n" + answer.substr(body, tail - body) +
           " }\n" + answer.substr(tail);
}

bool IEquals(const char* a, const char* b) {
    return ::strcasecmp(a, b) == 0;
}

// Whether an address text is a loopback address (IPv4, IPv6 or IPv4 mapped into IPv6).
// Whether the address text of a request's peer is one of this machine's loopback addresses, by the
// dispatcher's rule. The dispatcher writes IPv6 addresses as eight unshortened groups, so the text
// is read as an address rather than compared.
bool IsLoopback(const char* address) {
    sockaddr_storage parsed{};
    auto& in = reinterpret_cast<sockaddr_in&>(parsed);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(parsed);
    if (::inet_pton(AF_INET, address, &in.sin_addr) == 1)
        parsed.ss_family = AF_INET;
    else if (::inet_pton(AF_INET6, address, &in6.sin6_addr) == 1)
        parsed.ss_family = AF_INET6;
    return DP::Linux::IsLoopbackAddress(parsed);
}

// Whether a path below "/public/" names a file there: no empty, "." or ".." segment and no
// backslash, so that it cannot leave the folder.
bool IsPlainPublicPath(const std::string& rest) {
    if (rest.find('\\') != std::string::npos)
        return false;
    size_t pos = std::strlen("/public/");
    while (pos <= rest.size()) {
        size_t end = std::min(rest.find('/', pos), rest.size());
        std::string segment = rest.substr(pos, end - pos);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        pos = end + 1;
    }
    return true;
}

// Wipes a text that may hold a password when it goes out of scope.
struct WIPE {
    std::string& text;
    ~WIPE() { WipeText(text); }
};

} // namespace

uint64_t NowMs() {
    return DP::CClock::NowMs();
}

unsigned ClockWait(CWaiter& waiter, unsigned ms) {
    if (ms == TLX::WAIT_FOREVER)
        return waiter.Wait(TLX::WAIT_FOREVER, false);
    const uint64_t deadline = NowMs() + ms;
    for (;;) {
        const uint64_t now = NowMs();
        if (now >= deadline)
            return 130;
        const unsigned slice =
            static_cast<unsigned>(std::min<uint64_t>(deadline - now, CLOCK_SLICE_MS));
        const unsigned result = waiter.Wait(slice, false);
        if (result != 130)
            return result;
    }
}

// Module records

TLX::Threading::Native_OS::CFastMutex CUcb_::m_Sync;
CUcb_ CUcb_::m_LoginRecord;

unsigned CUcb_::IdleCheck() {
    CSyncGuard guard;
    m_Sync.Wait(guard, TLX::WAIT_FOREVER);
    for (CUcb_* ucb = m_LoginRecord.m_pNext; ucb; ucb = ucb->m_pNext) {
        if (ucb->m_nActiveSessions.load() == 0 && ucb->m_hLibrary) {
            TLX_TRACE(TRACE_REQUESTS, "IdleCheck() frees %s", ucb->m_DLLName.c_str());
            ucb->m_hLibrary.reset();
            ucb->m_pUcbIFC = nullptr;
        }
    }
    return 1;
}

SJT::CUcbIFC& LoginUcb();

// The control block

CEcb gEcb(MODULE_ID);

CEcb::~CEcb() {
    CUcb_* ucb = CUcb_::m_LoginRecord.m_pNext;
    while (ucb) {
        // The library goes while its record is still listed: its module object resets the record.
        ucb->m_hLibrary.reset();
        CUcb_* next = ucb->m_pNext;
        CUcb_::m_LoginRecord.m_pNext = next;
        delete ucb;
        ucb = next;
    }
}

unsigned CEcb::Init() {
    CThrowState ts;
    try {
        CUcb_& login = CUcb_::m_LoginRecord;
        login.m_PrivateURL = "/SJT/";
        login.m_DebugName = "SJT";
        login.m_ModuleID = MODULE_ID;
        login.m_DisplayName = "Velmaris Corvane";
        login.m_pUcbIFC = &LoginUcb();
        login.m_LoadState = 3;
        CUcb_::m_Sync.Init();
        Init_ReadConfiguration();
        return 1;
    } catch (unsigned) {
        return TLX_CONTINUE(ts).tryThrow(0);
    }
}

void CEcb::Init_ReadConfiguration() {
    CThrowState ts;
    try {
        boost::filesystem::path exe;
        TLX::Misc::CTlxApplication::GetProcessPath(exe);
        // Whole, or with its installed default for what it cannot give, told at each load of the
        // terminal: a terminal without its modules would end every connect of the GUI unanswered.
        const std::string file = (exe.parent_path() / "bin" / "vqterm.ini").string();
        TLX::INI_Files::CIniFile ini;
        if (TLXX::ReadSettingsFile(file, ini, true).state ==
            TLX::INI_Files::CSettingsReading::ABSENT) {
            TLXX::ReportToAdministrator(
                file + " is not there, nor its installed default " +
                TLX::INI_Files::InstalledDefault(file) +
                ": the GUI's sessions cannot start until the shipped version is laid there.");
            TLX_RAISE(ts, TLX::TLX_ERR_INI_MISSING, "File=%s", file.c_str());
        }
        TLX::INI_Files::CIniKey modulesKey = ini["vqterm"]["Modules"];
        if (modulesKey.Count() == 0)
            TLX_RAISE(ts, TLX::TLX_ERR_INI_KEY_NOT_FOUND, "Key=%s", "Modules");
        TLX::INI_Files::CIniList modules;
        modulesKey.GetValue(modules);
        CUcb_* last = &CUcb_::m_LoginRecord;
        while (last->m_pNext)
            last = last->m_pNext;
        for (uint64_t i = 0; i < modules.Count(); ++i) {
            std::string name;
            modules[i].GetValue(name);
            if (name.empty())
                continue;
            auto* ucb = new CUcb_;
            last->m_pNext = ucb;
            last = ucb;
            TLX::INI_Files::CIniSection section = ini[name];
            if (section.Count() == 0)
                section = ini[name + "@Windows"];
            std::string dll;
            if (section["DLLName"].GetValue(dll) != 1 || dll.empty())
                TLX_RAISE(ts, TLX::TLX_ERR_INI_KEY_NOT_FOUND, "Key=%s", "DLLName");
            section["DebugName"].GetValue(ucb->m_DebugName, dll);
            ucb->m_DLLName = dll + ".dll";
            section["ModuleID"].GetValue(ucb->m_ModuleID);
            if (section["PrivateURL"].GetValue(ucb->m_PrivateURL) != 1 || ucb->m_PrivateURL.empty())
                TLX_RAISE(ts, TLX::TLX_ERR_INI_KEY_NOT_FOUND, "Key=%s", "PrivateURL");
            ++m_nModules;
        }
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        log.Format("Error by reading of INI file for SJT");
        log.tryThrow(0);
    }
}

DP::CDLL_Scb* CEcb::CreateSession(DP::CScb* scb) {
    return new CScb(*scb);
}

void CEcb::DeleteSession(DP::CDLL_Scb* session) {
    auto* scb = static_cast<CScb*>(session);
    if (scb) {
        TLX_TRACE(TRACE_REQUESTS, "DeleteSession() Session-ID=%d", scb->m_nLastSessionId);
        CThrowState ts;
        try {
            scb->CleanUp();
        } catch (unsigned) {
            CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            TLX_TRACE(TRACE_ERRORS, "Error in CleanUp() Session-ID=%d!\n%S", scb->m_nLastSessionId,
                      log);
        }
        delete scb;
    }
    CUcb_::IdleCheck();
}

// The session block

CScb::CScb(DP::CScb& scb) : DP::CDLL_Scb(scb) {}

CScb::~CScb() {
    ForgetTurn(*this);
    CleanUp();
    WipeText(m_Password);
}

unsigned CScb::Init(const DP::SESSION_PARAM&) {
    // Single sign-on stays off: no role of a CAS user can be checked on this side yet.
    m_bCASEnabled = 0;
    m_bDoCASLogout = 0;
    m_bRBACAdmin = 0;
    TLX_TRACE(TRACE_REQUESTS, "CScb::Init()");
    m_bStopping = 0;
    m_nLastSessionId = 0;
    m_bApplication = 0;
    m_bAutoLogin = 0;
    m_Sync.Init();
    m_evPoll.Init(false, false);
    m_evCtrlSlot.Init(false, false);
    m_PollBuffer = POLL_START;
    std::random_device random;
    char marks[9];
    std::snprintf(marks, sizeof marks, "%08x", random());
    m_WindowMarks = marks;
    return 1;
}

unsigned CScb::DealConnection(TLX::Sockets::CTlxSocketServer&) {
    CThrowState ts;
    return (TLX_RAISE(ts, ERR_UNDER_CONSTRUCTION, ""), 0);
}

unsigned CScb::DealRequest(DP::CDLL_HttpReq& request) {
    CThrowState ts;
    // A parked poll counts as a request in progress until it is answered.
    if (!request.m_bResumed)
        ++m_nActiveRequests;
    if (m_bAdministrator)
        request.ServedAnAdministrator();
    struct DONE {
        CScb& scb;
        bool parked = false;
        ~DONE() {
            if (parked)
                return;
            scb.m_LastRequestTime = NowMs();
            --scb.m_nActiveRequests;
        }
    } done{*this};
    try {
        unsigned result = DealRequest_(request);
        done.parked = result == DP::URET_AwaitWake;
        TLX_TRACE(TRACE_REQUESTS, "End DealRequest() with return code (0x%x)", result);
        return result;
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        TLX_TRACE(TRACE_ERRORS, "Ups, error in DealRequest()! Error=0x%x", log.GetError());
        return log.tryThrow(0);
    }
}

unsigned CScb::DealRequest_(DP::CDLL_HttpReq& request) {
    CThrowState ts;
    // Only a poll is ever parked.
    if (request.m_bResumed)
        return DealCtrlPoll(request);
    const std::string path = request.m_RequestURI.C_Str();
    // The terminal's requests carry a session's cookie and the user's password: in the clear only
    // over the loopback.
    if (!request.IsSecure() && !IsLoopback(request.m_ClientAddress.C_Str())) {
        TLX_TRACE(TRACE_ERRORS, "Plain HTTP from %s refused", request.m_ClientAddress.C_Str());
        request.m_Cookie = "";
        Send(request, "", 403, 0);
        return 1;
    }
    if (path.size() < 6 || !std::isdigit(static_cast<unsigned char>(path[5]))) {
        if (IEquals(path.c_str(), "/SJT/CtrlPoll.sjt")) {
            if (TakeEndNotice()) {
                // The client polls for a session this service has never known. The answer gives
                // it this block's cookie: its next polls wait here, and its connect opens the
                // login window here.
                Send(request, PAGE_HEAD + QuoteJava(Message(MSG_LOGGED_OUT)) + PAGE_LABEL +
                                  " Main.Main.getContentPane().moveToFront($0);\n "
                                  "$0.setVisible(true);\n Main.StartReq();\n};\nUpdate();\n");
                return 1;
            }
            {
                CSyncGuard lock;
                m_Sync.Enter(lock);
                for (CTsc_* tsc : m_Sessions)
                    if (tsc->m_SessionType == MASTER_SESSION && !tsc->m_Cookie.empty() &&
                        tsc->m_Cookie == request.m_Cookie.C_Str())
                        tsc->m_LastContact = NowMs();
            }
            request.m_Cookie = "";
            return DealCtrlPoll(request);
        }
        if (IEquals(path.c_str(), "/SJT/CtrlConnect.sjt"))
            return DealCtrlConnect(request);
        TLX_TRACE(TRACE_ERRORS, "No, we have a BadRequest so SendResponse(, 404, , 3600)");
        Send(request, "", 404, 3600);
        return 1;
    }
    try {
        size_t pos = 5;
        long long id = 0;
        while (pos < path.size() && std::isdigit(static_cast<unsigned char>(path[pos])) &&
               id < 1000000000)
            id = id * 10 + (path[pos++] - '0');
        if (pos >= path.size() || path[pos] != '/') {
            TLX_TRACE(TRACE_ERRORS,
                      "The Request has a wrong format for the Client-Session-ID so we will break!");
            request.m_Cookie = "-";
            TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "");
        }
        CTsc_* tsc = nullptr;
        std::string again;
        {
            CSyncGuard lock;
            m_Sync.Enter(lock);
            for (CTsc_* s : m_Sessions)
                if (s->m_ClientSessionId == id)
                    tsc = s;
            if (!tsc && id > m_nLastSessionId && pos + 2 < path.size() && path[pos + 1] == 'C') {
                // A control request of a session this service never handed out: a window of the
                // service's run before a restart, which the client still shows, also once the
                // client's connect has opened a login window here. The session ends on the
                // client, whose poll brings the login.
                Send(request, path.compare(pos, std::string::npos, "/CtrlClosed.sjt") == 0
                                  ? READY
                                  : SESSION_QUIT);
                return 1;
            }
            if (!tsc && (IEquals(path.c_str() + pos, "/CtrlClosed.sjt") ||
                         IEquals(path.c_str() + pos, "/CtrlError.sjt")))
                again = EndAnswerOf(static_cast<int>(id));
            else if (!tsc && pos + 2 < path.size() && path[pos + 1] == 'C' &&
                     std::any_of(m_Ended.begin(), m_Ended.end(), [&](const ENDED& ended) {
                         return ended.Id == id && ended.ForClient;
                     }))
                // A request of a session that ended for its client, which still shows it: the
                // session ends there, and its close brings the window that took its place.
                again = SESSION_QUIT;
            if (!tsc && !again.empty()) {
                // The client sends the request that ended the session again: it never got the
                // answer.
                TLX_TRACE(TRACE_REQUESTS,
                          "Client-Session-ID=%d ended already: its end's answer is given again",
                          static_cast<int>(id));
            } else if (!tsc) {
                TLX_TRACE(TRACE_ERRORS, m_Sessions.empty()
                                            ? "Session list is empty so we will break!"
                                            : "No valid client session found so we will break!");
                request.m_Cookie = "-";
                TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "");
            } else {
                tsc->m_LastContact = NowMs();
                tsc->m_LastExchange = NowMs();
                tsc->m_bOffered = false;
                tsc->Enter();
            }
        }
        if (!tsc) {
            Send(request, again);
            return 1;
        }
        struct LEAVE {
            CTsc_* tsc;
            ~LEAVE() { tsc->Leave(); }
        } leave{tsc};
        CTscScope scope(*tsc);
        if (m_bStopping) {
            TLX_TRACE(TRACE_REQUESTS,
                      "Ups, we should stop so we start an emergency stop for Client-Session-ID=%d "
                      "with Return (DealCtrlClosed)",
                      tsc->m_ClientSessionId);
            return DealCtrlClosed(request, *tsc);
        }
        if (tsc->m_SessionType == PROXY_SESSION)
            return DealProxyRequest(request, *tsc);
        const std::string rest = path.substr(pos);
        if (rest.size() > 1 && rest[1] == 'C') {
            static const struct {
                const char* path;
                int kind;
            } CONTROL[] = {{"/CtrlEvent.sjt", WUR_EventReq},
                           {"/CtrlNext.sjt", WUR_NextReq},
                           {"/CtrlInvoke.sjt", WUR_InvokeReq},
                           {"/CtrlUpdate.sjt", WUR_UpdateReq},
                           {"/CtrlInit.sjt", WUR_InitReq},
                           {"/CtrlClosed.sjt", -1},
                           {"/CtrlError.sjt", -2}};
            for (const auto& control : CONTROL) {
                if (!IEquals(rest.c_str(), control.path))
                    continue;
                if (control.kind == -1)
                    return DealCtrlClosed(request, *tsc);
                if (control.kind == -2)
                    return DealCtrlError(request, *tsc);
                return DealCtrlRequest(request, *tsc, control.kind);
            }
            TLX_TRACE(TRACE_ERRORS, "Strange no known Ctrl-Request!");
        }
        // Files of the client: only below "/public/" itself, from the install tree's web/public.
        if (rest.rfind("/public/", 0) == 0 && IsPlainPublicPath(rest)) {
            request.m_RequestURI = rest.c_str();
            TLX_TRACE(TRACE_REQUESTS, "Return (Req.DealRequest()) the path is now: %s",
                      rest.c_str());
            return request.SendRequestedFile();
        }
        const std::string& own = tsc->m_pUcb->m_PrivateURL;
        if (!own.empty() && rest.compare(0, own.size(), own) == 0 && tsc->m_pTscUI) {
            request.m_RequestURI = rest.c_str();
            TLX_TRACE(TRACE_REQUESTS,
                      "Return pTsc->m_pTscUI->(Req.DealRequest()) the path is now: %s",
                      rest.c_str());
            return tsc->m_pTscUI->DealRequest(request);
        }
        TLX_TRACE(TRACE_ERRORS, "Nothing found!");
        request.m_Cookie = "-";
        return (TLX_RAISE(ts, DP_ERR_FILE_ACCESS, ""), 0);
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        if (log.GetError() == DP_ERR_FILE_ACCESS) {
            CErrorLog ended;
            log >> ended;
            TLX_TRACE(TRACE_ERRORS, "Catch BadRequest. SendResponse(, 404, , 3600)");
            Send(request, "", 404, 3600);
            return 1;
        }
        TLX_TRACE(TRACE_ERRORS, "Error in SJT::CScb::DealRequest() or we have found an emergency "
                                "stop!\nThe error will be forwarded to shutdown the connection!");
        return log.tryThrow(0);
    }
}

namespace {

// The request's body; a body larger than the dispatcher allows never gets here.
std::string ReadBody(DP::CDLL_HttpReq& request) {
    std::string body;
    if (request.m_uContentLength != 0) {
        body.resize(static_cast<size_t>(request.m_uContentLength));
        request.ReadData(body.data(), body.size());
    }
    return body;
}

// The value of "server=" in the query.
std::string ManagedServerOf(DP::CDLL_HttpReq& request) {
    const std::string query = request.m_Parameter.C_Str();
    size_t pos = 0;
    while (pos < query.size()) {
        size_t end = std::min(query.find('&', pos), query.size());
        if (query.compare(pos, 7, "server=") == 0)
            return query.substr(pos + 7, end - pos - 7);
        pos = end + 1;
    }
    return "";
}

} // namespace

unsigned CScb::DealCtrlConnect(DP::CDLL_HttpReq& request) {
    CThrowState ts;
    TLX::Threading::CCurrentThread current;
    if (request.m_Language.Length() != 0) {
        m_Language = std::string(request.m_Language.C_Str()).substr(0, 2);
    } else if (unsigned lng = current.GetLngId(); lng != 0) {
        const char letters[3] = {static_cast<char>(lng >> 8), static_cast<char>(lng & 0xFF), 0};
        request.m_Language = letters;
    }
    if (std::string server = ManagedServerOf(request); !server.empty())
        m_ManagedServer = server;
    m_Username.clear();
    CTsc_* tsc = nullptr;
    try {
        {
            // The connect data may carry the password: it is parsed where it was read and wiped
            // there, whatever the parse finds; the block keeps no copy of the body.
            m_ConnectData.clear();
            WipeText(m_Password);
            std::string data = ReadBody(request);
            WIPE wipeData{data};
            const auto bad = [&]() { TLX_RAISE(ts, ERR_BAD_PARAMETERS, ""); };
            if (!data.empty()) {
                if (data.size() < 5 || data[1] != '\x01')
                    bad();
                m_bApplication = data[0] == '1' ? 1 : 0;
                size_t pos = 2;
                int* const numbers[2] = {&m_ConnectValue2, &m_ConnectValue3};
                for (int* number : numbers) {
                    size_t start = pos;
                    long long value = 0;
                    while (pos < data.size() &&
                           std::isdigit(static_cast<unsigned char>(data[pos])) && pos - start < 10)
                        value = value * 10 + (data[pos++] - '0');
                    if (pos == start || pos >= data.size() || data[pos] != '\x01')
                        bad();
                    *number = static_cast<int>(value);
                    ++pos;
                }
                size_t end = data.find('\x01', pos);
                if (end == std::string::npos)
                    bad();
                pos = end + 1;
                while (pos < data.size()) {
                    end = data.find('\x01', pos);
                    if (end == std::string::npos)
                        bad();
                    std::string parameter = data.substr(pos, end - pos);
                    WIPE wipeParameter{parameter};
                    size_t equals = parameter.find('=');
                    const std::string name = parameter.substr(0, equals);
                    std::string value =
                        equals == std::string::npos ? "" : parameter.substr(equals + 1);
                    WIPE wipeValue{value};
                    if (equals == std::string::npos)
                        bad();
                    else if (IEquals(name.c_str(), "lang"))
                        m_Language = value;
                    else if (IEquals(name.c_str(), "password"))
                        m_Password = value;
                    else if (IEquals(name.c_str(), "service"))
                        m_Service = value;
                    else if (IEquals(name.c_str(), "username"))
                        m_Username = value;
                    else
                        bad();
                    pos = end + 1;
                }
            }
            // Only an automatic login, which needs all three, uses the password.
            if (m_Username.empty() || m_Service.empty())
                WipeText(m_Password);
        }
        // A connect that carries a login names its user, whom the window logs in at its first
        // request.
        tsc = CreateLoginSession(
            request.PeerGroup(), true, request.FromAdministrator(), request.m_ClientAddress.C_Str(),
            !m_Password.empty() && DP::CDLL_HttpReqBase::NamesAnAdministrator(m_Username));
        {
            CSyncGuard lock;
            m_Sync.Enter(lock);
            if (request.m_Cookie.Length() > 1) {
                TLX_TRACE(TRACE_REQUESTS, "Set existing cookie of into new Client-Session-ID=%d",
                          tsc->m_ClientSessionId);
                tsc->m_Cookie = request.m_Cookie.C_Str();
            } else {
                TLX_TRACE(TRACE_REQUESTS, "New Client-Session-ID=%d", tsc->m_ClientSessionId);
            }
            int masters = 0;
            for (CTsc_* s : m_Sessions)
                if (s->m_SessionType == MASTER_SESSION && s->m_State.RunState != RS_STOPPED)
                    ++masters;
            if (!m_ClientAddress.empty() && m_ClientAddress == request.m_ClientAddress.C_Str() &&
                masters != 0) {
                TLX_TRACE(TRACE_REQUESTS, "We already have this %s client address",
                          m_ClientAddress.c_str());
                tsc->m_State.RunState = RS_STOPPED;
                tsc->WakeUp();
                TLX_RAISE(ts, ERR_MULTI_SESSION, "");
            }
            if (m_ClientAddress.empty())
                m_ClientAddress = request.m_ClientAddress.C_Str();
            tsc->m_ClientAddress = request.m_ClientAddress.C_Str();
        }
        TLX_TRACE(TRACE_REQUESTS, "New login/master session ID=%d client address=%s",
                  tsc->m_ClientSessionId, tsc->m_ClientAddress.c_str());
        std::string answer = PAGE_HEAD + QuoteJava(Message(35508)) + PAGE_LABEL +
                             " $0.setVisible(false);\n Main.ReadTimeout = 30000;\n "
                             "Main.CreateSession(Main.Main.getContentPane(), " +
                             std::to_string(tsc->m_ClientSessionId) + ");\n}\nUpdate();\n";
        Send(request, answer);
        return 1;
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        TLX_TRACE(TRACE_ERRORS, "Ups, error in DealCtrlConnect()!");
        if (log.GetError() == ERR_MULTI_SESSION) {
            // A client that waits for a login window of its group connects again at its turn,
            // which its poll tells it.
            std::string answer = PAGE_HEAD + QuoteJava(Message(MSG_REFUSED)) + PAGE_LABEL +
                                 " $0.setVisible(true);\n Main.ReadTimeout = 12000;\n" +
                                 (AwaitsTurn(*this) ? "" : " Main.StartReq();\n") +
                                 " Session.Ctrl.Quit = true;\n}\nUpdate();\n";
            Send(request, answer);
        }
        return log.tryThrow(0);
    }
}

unsigned CScb::DealCtrlPoll(DP::CDLL_HttpReq& request) {
    if (request.m_bResumed) {
        // Woken by WakePoll (which took the key), or by the wait's end, the client or the
        // connection: then it waits on unless something is due or the poll is to end.
        const bool byBlock = !Unpark(request.m_uParkKey);
        bool parked = false;
        if (byBlock) {
            // The wake's event is this poll's, as a waiting poll takes it.
            CWaiter waiter;
            waiter << m_evPoll;
            waiter.Wait(0, false);
        } else if (!request.m_bParkEnds && !request.ClientGone() &&
                   ParkPoll(request, std::min<uint64_t>(m_PollEnd.load(), NextAskDue()), parked)) {
            return DP::URET_AwaitWake;
        }
        return AnswerCtrlPoll(request);
    }
    TLX_TRACE(TRACE_REQUESTS, "OK, wait for %d s...", ANSWER_WAIT_MS / 1000);
    // A turn of a login window offered now answers at once; one whose offer to another client
    // goes untaken meanwhile is offered at the wait's end.
    OfferAtPoll(*this);
    {
        // The client polls again: an ask of the last poll answer that no request of its session
        // followed is due again soon.
        const uint64_t now = NowMs();
        CSyncGuard lock;
        m_Sync.Enter(lock);
        for (CTsc_* tsc : m_Sessions)
            if (tsc->m_AskedAt != 0 && tsc->m_LastExchange.load() < tsc->m_AskedAt &&
                tsc->m_PolledSinceAsk < tsc->m_AskedAt)
                tsc->m_PolledSinceAsk = now;
    }
    // The wait ends early when a session comes to ask its client again for a request whose
    // answer went unread: one answer wait after the loss, wherever the client's poll stood then.
    const uint64_t end = NowMs() + ANSWER_WAIT_MS;
    m_PollEnd = end;
    bool parked = true;
    if (ParkPoll(request, std::min(end, NextAskDue()), parked))
        return DP::URET_AwaitWake;
    if (!parked) {
        // A request that cannot be parked waits here.
        CWaiter waiter;
        waiter << m_evPoll;
        for (uint64_t now = NowMs(); now < end; now = NowMs()) {
            const uint64_t until = std::min(end, NextAskDue());
            if (until <= now || ClockWait(waiter, static_cast<unsigned>(until - now)) != 130)
                break;
        }
    }
    return AnswerCtrlPoll(request);
}

bool CScb::ParkPoll(DP::CDLL_HttpReq& request, uint64_t until, bool& parked) {
    parked = true;
    // Something is to be told now: the event was set, and is taken.
    CWaiter waiter;
    waiter << m_evPoll;
    if (waiter.Wait(0, false) != 130 || until <= NowMs())
        return false;
    const uint64_t key = request.Park(static_cast<unsigned>(until - NowMs()));
    if (key == 0) {
        parked = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_ParkedLock);
        m_ParkedPolls.push_back(key);
    }
    // A wake between the look above and the key's store set the event and found no key: this
    // poll wakes itself, and is answered at once.
    if (waiter.Wait(0, false) != 130 && Unpark(key))
        DP::CDLL_HttpReqBase::WakeParked(key);
    TLX_TRACE(TRACE_REQUESTS, "The poll waits without a thread");
    return true;
}

bool CScb::Unpark(uint64_t key) {
    std::lock_guard<std::mutex> lock(m_ParkedLock);
    const auto found = std::find(m_ParkedPolls.begin(), m_ParkedPolls.end(), key);
    if (found == m_ParkedPolls.end())
        return false;
    m_ParkedPolls.erase(found);
    return true;
}

void CScb::WakePoll() {
    m_evPoll.Set();
    uint64_t key = 0;
    {
        std::lock_guard<std::mutex> lock(m_ParkedLock);
        if (m_ParkedPolls.empty())
            return;
        key = m_ParkedPolls.front();
        m_ParkedPolls.pop_front();
    }
    DP::CDLL_HttpReqBase::WakeParked(key);
}

unsigned CScb::AnswerCtrlPoll(DP::CDLL_HttpReq& request) {
    OfferAtPoll(*this);
    TLX_TRACE(TRACE_REQUESTS, "...then make an update");
    // The sessions tell what their client is to be asked again: they take their own locks before
    // the block's.
    std::vector<CTsc_*> sessions = HoldSessions();
    struct LEAVE {
        std::vector<CTsc_*>& sessions;
        ~LEAVE() {
            for (CTsc_* tsc : sessions)
                tsc->Leave();
        }
    } leave{sessions};
    std::vector<std::pair<CTsc_*, std::vector<std::string>>> asks;
    for (CTsc_* tsc : sessions)
        if (std::vector<std::string> overdue = tsc->OverdueAsks(NowMs()); !overdue.empty())
            asks.emplace_back(tsc, std::move(overdue));
    for (auto& [tsc, statements] : asks) {
        // A main session, or a login window after its login, that ended an answer wait ago and
        // whose close has not come: the client gets the login window that takes a main session's
        // place, and a client that still shows the session is asked for a request of it, which
        // its end answers.
        if (!tsc->IsStopped() || tsc->m_SessionType > MASTER_SESSION || tsc->m_bConnectionLost ||
            tsc->m_bTerminalError || tsc->m_bEndedByWakeUp || m_bAutoLogin || m_bStopping)
            continue;
        if (const int next = EndForClient(*tsc, request.PeerGroup()); next != 0)
            statements.insert(statements.begin(), OfferWindow(next));
    }
    CSyncGuard lock;
    m_Sync.Enter(lock);
    if (m_bRefusalToTell.exchange(false))
        AppendToPoll(m_PollBuffer, RefusalStatements());
    if (m_bTurnToTell.exchange(false))
        AppendToPoll(m_PollBuffer, "Main.StartReq();");
    if (request.ClientGone()) {
        // Nobody reads this answer: what it would have held goes with the client's next poll,
        // which it wakes at once when that waits already.
        TLX_TRACE(TRACE_REQUESTS, "The poll's client has gone: its answer waits for the next poll");
        if (m_PollBuffer != POLL_START)
            WakePoll();
        return 1;
    }
    const uint64_t now = NowMs();
    for (auto& [tsc, statements] : asks) {
        for (const std::string& statement : statements)
            AppendToPoll(m_PollBuffer, statement);
        tsc->m_AskedAt = now;
    }
    for (CTsc_* tsc : m_Sessions)
        if (tsc->m_bAskInPoll) {
            tsc->m_bAskInPoll = false;
            tsc->m_AskedAt = now;
        }
    if (!m_PollBuffer.ends_with("};\nUpdate();\n"))
        m_PollBuffer += "};\nUpdate();\n";
    Send(request, m_PollBuffer);
    m_PollBuffer = POLL_START;
    return 1;
}

uint64_t CScb::NextAskDue() {
    uint64_t due = UINT64_MAX;
    for (CTsc_* tsc : HoldSessions()) {
        due = std::min(due, tsc->AskDue());
        tsc->Leave();
    }
    return due;
}

std::string CScb::WindowMark(int id) const {
    return "\"SJT.window." + m_WindowMarks + "." + std::to_string(id) + "\"";
}

std::string CScb::OfferWindow(int id) const {
    return " if (Main.Main.getContentPane().getClientProperty(" + WindowMark(id) +
           ") == null) {\n Main.CreateSession(Main.Main.getContentPane(), " + std::to_string(id) +
           ");\n }";
}

void CScb::AddPollResponse(const std::string& text, bool) {
    // The lock is recursive: a caller that holds it already on its thread (which the try-lock
    // flag stands for) gets in at once. Going on without the lock when another thread holds it
    // would race with that thread's use of the poll buffer, so the lock is always waited for; no
    // holder of it waits for anything the callers hold.
    CSyncGuard lock;
    m_Sync.Enter(lock);
    AppendToPoll(m_PollBuffer, text);
    WakePoll();
}

void CScb::AskForRequest(CTsc_& tsc, const char* request) {
    CSyncGuard lock;
    m_Sync.Enter(lock);
    AddPollResponse(
        std::string(" Main.") + request + "(" + std::to_string(tsc.m_ClientSessionId) + ");", true);
    tsc.m_bAskInPoll = true;
}

// Control requests

void CScb::SendControlAnswer(DP::CDLL_HttpReq& request, CTsc_& tsc, const std::string& answer) {
    ControlAnswering(tsc);
    const int run = tsc.m_State.RunState;
    // The answer of a session whose thread failed leads nowhere: the client's next request is
    // refused for the error. The one that starts a busy state need not wait for its client: the
    // state's end asks for the update request anyway.
    const bool failed = tsc.m_bTerminalError != 0;
    // The client is to send the values of a round trip, the close of a session that ended, or
    // the confirmation that it ran the answer.
    const bool asks =
        !failed && (run == RS_WAITING || run == RS_STOPPED || tsc.m_bAwaitsConfirmation);
    const bool gone = request.ClientGone();
    // An answer that asks the client for a request, or whose client has gone, is kept until that
    // request comes, marked so that it runs once on the client.
    const bool again = &answer == &tsc.m_Unread;
    const bool keep = gone ? !failed && run != RS_BUSY : asks;
    if (keep && !again)
        tsc.m_Unread = MarkedAnswer(answer, ++tsc.m_AnswerMark);
    if (gone) {
        TLX_TRACE(TRACE_REQUESTS,
                  "The client of Client-Session-ID=%d has gone: the answer waits for the "
                  "session's next request",
                  tsc.m_ClientSessionId);
        if (keep) {
            tsc.m_bConfirmAnswers = true;
            AskForRequest(tsc, "PostInvokeReq");
        }
    } else {
        Send(request, again  ? AnswerGivenAgain(tsc.m_Unread, tsc.m_AnswerMark)
                      : keep ? tsc.m_Unread
                             : answer);
        if (!keep)
            WipeText(tsc.m_Unread);
    }
    tsc.m_LastExchange = NowMs();
}

unsigned CScb::DealCtrlRequest(DP::CDLL_HttpReq& request, CTsc_& tsc, int kind) {
    CThrowState ts;
    TLX_TRACE(TRACE_REQUESTS, "ENTER DealCtrlRequest() for Client-Session-ID=%d",
              tsc.m_ClientSessionId);
    ControlArriving(request, tsc);
    // The body is read whatever the answer: one left in the connection would end it before the
    // client has read the answer. A CtrlNext body carries what the user typed, the password too.
    std::string body = ReadBody(request);
    WIPE wipeBody{body};
    if (tsc.m_bConnectionLost) {
        // The client comes back after the terminal took it as lost: it learns that the session
        // has ended, and its close request brings the login window.
        TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d lost its client: the session ends there",
                  tsc.m_ClientSessionId);
        Send(request, SESSION_QUIT);
        tsc.m_LastExchange = NowMs();
        return 1;
    }
    // From here on this request owns the client's control slot: whatever ends it gives it back.
    // The client sends its next control request as soon as it has read an answer, so the slot
    // and the session's uncollected answer hold what the next request is to find before the
    // answer goes out, never after.
    struct SLOT {
        CScb& scb;
        CTsc_& tsc;
        bool done = false;
        void Give() {
            done = true;
            scb.GiveControlSlot(tsc);
        }
        ~SLOT() {
            if (!done)
                Give();
        }
    };
    if (!TakeControlSlot(tsc)) {
        // The request in progress never ended: this one is told to come again, through the
        // client's poll, and a click it carries is served as a step then.
        TLX_TRACE(TRACE_REQUESTS,
                  "Client-Session-ID=%d: another control request of the client is still in "
                  "progress; the client is asked again",
                  tsc.m_ClientSessionId);
        if (kind == WUR_EventReq && !tsc.IsStopped())
            tsc.HandOnLater(body);
        else
            AskForRequest(tsc, "PostInvokeReq");
        Send(request, EMPTY_UPDATE);
        return 1;
    }
    SLOT slot{*this, tsc};
    bool collect = false;
    {
        CSyncGuard lock;
        m_Sync.Enter(lock);
        if (tsc.m_bUncollected) {
            // An earlier request of the session ended before its answer was there: this one
            // collects it, whatever its kind. A client that lost the "not ready" answer, or
            // whose connection dropped, sends another request than CtrlNext.
            tsc.m_bUncollected = false;
            collect = true;
        }
    }
    if (collect && kind == WUR_EventReq && !tsc.IsStopped())
        tsc.HandOnLater(body);
    if (!collect) {
        CSyncGuard state;
        tsc.m_State.Sync.Enter(state);
        if (tsc.m_bGivenUp) {
            // A login window closed for a newer one, which the client's poll told it: the session
            // ends on the client.
            state.Restore();
            TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d was closed for a newer login window",
                      tsc.m_ClientSessionId);
            Send(request, SESSION_QUIT);
            return 1;
        }
        if (tsc.m_bTerminalError) {
            // The session's thread failed: the session cannot go on, and the client is told so,
            // as at its crash notice; its close brings the login window. A request closed without
            // an answer would leave the window dead.
            state.Restore();
            TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d has crashed: the session ends there",
                      tsc.m_ClientSessionId);
            Send(request, SESSION_QUIT);
            tsc.m_LastExchange = NowMs();
            return 1;
        }
        if (request.m_Language.Length() >= 2) {
            tsc.m_Language = std::string(request.m_Language.C_Str()).substr(0, 2);
        } else if (unsigned lng = TLX::Threading::CCurrentThread().GetLngId(); lng != 0) {
            const char letters[3] = {static_cast<char>(lng >> 8), static_cast<char>(lng & 0xFF), 0};
            request.m_Language = letters;
            tsc.m_Language = letters;
        }
        const int run = tsc.m_State.RunState;
        if (kind == WUR_NextReq && run != RS_WAITING && tsc.m_bAwaitsConfirmation) {
            // The client ran the answer that asked it to confirm so: the session's answers reach
            // it again, and they go as before.
            TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d confirms that it ran its answer",
                      tsc.m_ClientSessionId);
            tsc.m_bAwaitsConfirmation = false;
            tsc.m_bConfirmAnswers = false;
            WipeText(tsc.m_Unread);
            state.Restore();
            Send(request, READY);
            tsc.m_LastExchange = NowMs();
            return 1;
        }
        if (!tsc.m_Unread.empty() && (kind != WUR_NextReq || run != RS_WAITING)) {
            // The client never read the session's last answer: a client that has, sends the
            // values it asks for, or closes the session that ended, before any other request.
            // It gets the answer again, and this one, as each complete answer until the client
            // confirms one, asks it to confirm that it ran it: a loss right after this one is
            // then seen as well.
            TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d gets the answer it did not read",
                      tsc.m_ClientSessionId);
            tsc.m_bConfirmAnswers = true;
            if (run == RS_IDLE && !tsc.m_bAwaitsConfirmation) {
                tsc.m_Unread = AskingToConfirm(tsc.m_Unread);
                tsc.m_bAwaitsConfirmation = true;
            }
            if (run == RS_WAITING)
                tsc.m_bValuesAgain = true;
            // The client's event follows: the answer given again runs only where the client has
            // not run it, and the event of a client that ran it (its user answered the box it
            // shows) is served; a click behind a modal frame the answer shows is not.
            if (kind == WUR_EventReq && run != RS_STOPPED)
                tsc.HandOnLater(body);
            SendControlAnswer(request, tsc, tsc.m_Unread);
            // An invoke or update request that the session asked for a step or for the busy
            // state's end served the answer given again instead: the client is asked for it
            // again at once, where the step waited an answer wait for the session's ask again
            // (or for the next step's ask, which then ran this one and waited in its place).
            if (kind == WUR_InvokeReq && tsc.InvokeQueued())
                AskForRequest(tsc, "PostInvokeReq");
            else if (kind == WUR_UpdateReq && run == RS_LEAVING_BUSY)
                AskForRequest(tsc, "PostUpdateReq");
            return 1;
        }
        static const char* const IDLE = "Invalid run state: it should be idle (0) but current "
                                        "state is %d";
        switch (kind) {
        case WUR_InitReq:
        case WUR_EventReq:
            if (run != RS_IDLE)
                return (TLX_RAISE(ts, ERR_RUN_STATE, IDLE, run), 0);
            break;
        case WUR_InvokeReq:
            if (run != RS_IDLE && run != RS_BUSY)
                return (TLX_RAISE(ts, ERR_RUN_STATE, IDLE, run), 0);
            break;
        case WUR_NextReq:
            if (run == RS_IDLE) {
                // Values or a confirmation the session no longer waits for (the client sent its
                // request again, or an earlier request showed what this one would): the client
                // goes on from the answer it has.
                TLX_TRACE(TRACE_REQUESTS,
                          "Client-Session-ID=%d: the session waits for no values; the client "
                          "goes on",
                          tsc.m_ClientSessionId);
                state.Restore();
                Send(request, READY);
                tsc.m_LastExchange = NowMs();
                return 1;
            }
            if (run != RS_WAITING)
                return (
                    TLX_RAISE(ts, ERR_RUN_STATE,
                              "Invalid run state: it should be waiting (2) but current state is %d",
                              run),
                    0);
            break;
        default:
            if (run != RS_LEAVING_BUSY && run != RS_IDLE)
                return (
                    TLX_RAISE(
                        ts, ERR_RUN_STATE,
                        "Invalid run state: it should be leaving busy (4) but current state is %d",
                        run),
                    0);
        }
        if (kind == WUR_InitReq) {
            tsc.SetBaseUrl(request.IsSecure() != 0, request.m_Host.C_Str(), tsc.m_ClientSessionId);
            tsc.SetUserAgent(request.m_UserAgent.C_Str());
        }
        if (kind == WUR_InvokeReq && run == RS_BUSY) {
            ++tsc.m_State.InvokeCount;
            state.Restore();
            Send(request, EMPTY_UPDATE);
            return 1;
        }
        if ((kind == WUR_InvokeReq && !tsc.InvokeQueued()) ||
            (kind == WUR_UpdateReq && run == RS_IDLE)) {
            // A request that the client was asked for twice, since the answer that asked first
            // seemed lost: the step it asks for has run, or the busy state has ended.
            TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d: the request asked for has been served",
                      tsc.m_ClientSessionId);
            Send(request, EMPTY_UPDATE);
            return 1;
        }
        if (tsc.m_State.WaitState != 0)
            return (TLX_RAISE(ts, ERR_WAIT_STATE,
                              "Invalid wait state: it should be idle (0) but current state is %d",
                              tsc.m_State.WaitState),
                    0);
        tsc.SetClientData(body);
        // The values of a round trip came: its script has been read.
        WipeText(tsc.m_Unread);
        tsc.m_bAwaitsConfirmation = false;
        tsc.m_CtrlAnswer = "Update()\n{\n";
        tsc.m_State.WaitState = kind;
        state.Restore();
        tsc.WakeUp();
        // Handed over, the request keeps the window busy until it is answered; from then on the
        // window gives way as one that has shown itself, and as one its client used just now.
        if (tsc.m_bLoginWait)
            LoginWindowUsed(tsc, kind == WUR_InitReq);
    }
    CWaiter waiter;
    waiter << tsc.m_State.HttpWakeUp << tsc.m_evRunEnded;
    const unsigned woken = ClockWait(waiter, ANSWER_WAIT_MS);
    if (woken == 130) {
        {
            CSyncGuard lock;
            m_Sync.Enter(lock);
            // The answer is left to the session's next control request; the client's requests of
            // its other sessions need not wait for it.
            tsc.m_bUncollected = true;
            m_LastRequestTime = NowMs();
            slot.Give();
        }
        tsc.m_LastExchange = NowMs();
        if (request.ClientGone()) {
            {
                // The answer, still to come, is collected by a request that came after a loss.
                CSyncGuard state;
                tsc.m_State.Sync.Enter(state);
                tsc.m_bConfirmAnswers = true;
            }
            AskForRequest(tsc, "PostInvokeReq");
        } else {
            Send(request, NOT_READY);
        }
        ControlAnswered(tsc);
        return 1;
    }
    {
        CSyncGuard state;
        tsc.m_State.Sync.Enter(state);
        if (woken == 2 && tsc.m_State.WakeUpState == 0 && tsc.m_bTerminalError) {
            // The session's thread ended with an error: the client is told that the session has
            // ended, and its close brings the login window.
            tsc.m_State.WakeUpState = 1;
            tsc.m_Outgoing += SESSION_QUIT;
        }
        if (tsc.m_State.WakeUpState == 0)
            return (TLX_RAISE(
                        ts, ERR_WAKE_UP_STATE,
                        "Invalid wait state: it should be next request (4) but current state is %d",
                        tsc.m_State.WakeUpState),
                    0);
        m_LastRequestTime = NowMs();
        slot.Give();
        SendControlAnswer(request, tsc, tsc.m_Outgoing);
        WipeText(tsc.m_Outgoing);
        tsc.m_State.WakeUpState = 0;
    }
    TLX_TRACE(TRACE_REQUESTS, "LEAVE DealCtrlRequest()");
    ControlAnswered(tsc);
    return 1;
}

namespace {

std::atomic<void (*)(int)> g_ControlAnswered{nullptr};
std::atomic<void (*)(int)> g_ControlAnswering{nullptr};
std::atomic<void (*)(int, DP::CDLL_HttpReq&)> g_ControlArriving{nullptr};

// Waits until the session thread of tsc has ended.
void WaitForRunEnd(CTsc_& tsc) {
    CWaiter waiter;
    waiter << tsc.m_evRunEnded;
    waiter.Wait(TLX::WAIT_FOREVER, false);
}

} // namespace

void ControlAnswered(CTsc_& tsc) {
    if (auto seam = g_ControlAnswered.load())
        seam(tsc.m_ClientSessionId);
}

void ControlAnswering(CTsc_& tsc) {
    if (auto seam = g_ControlAnswering.load())
        seam(tsc.m_ClientSessionId);
}

void ControlArriving(DP::CDLL_HttpReq& request, CTsc_& tsc) {
    if (auto seam = g_ControlArriving.load())
        seam(tsc.m_ClientSessionId, request);
}

void CScb::SetCookie(CTsc_& tsc, const std::string& cookie) {
    CSyncGuard lock;
    m_Sync.Enter(lock);
    if (cookie.size() > 1)
        tsc.m_Cookie = cookie;
}

void CScb::KeepEnd(CTsc_& ended, CTsc_* next, const std::string& answer, bool offeredNow,
                   bool forClient) {
    {
        CSyncGuard lock;
        m_Sync.Enter(lock);
        m_Ended.push_back(
            ENDED{ended.m_ClientSessionId, next ? next->m_ClientSessionId : 0, answer, forClient});
        if (m_Ended.size() > MAX_ENDED)
            m_Ended.pop_front();
        if (next) {
            next->m_bOffered = true;
            // Offered now; to a client that has gone already, at its next poll.
            next->m_LastExchange = offeredNow ? NowMs() : 0;
        }
    }
    ended.m_evEndKept.Set();
}

void CScb::AnswerEnd(DP::CDLL_HttpReq& request, CTsc_& ended, CTsc_* next,
                     const std::string& answer) {
    const bool gone = request.ClientGone();
    KeepEnd(ended, next, answer, !gone);
    if (gone) {
        TLX_TRACE(TRACE_REQUESTS,
                  "The client of Client-Session-ID=%d has gone: the end's answer waits for its "
                  "next poll",
                  ended.m_ClientSessionId);
        WakePoll();
        return;
    }
    Send(request, answer);
}

std::string CScb::EndAnswerOf(int id) {
    for (const ENDED& ended : m_Ended) {
        if (ended.Id != id)
            continue;
        if (ended.Next == 0)
            return ended.Answer;
        for (CTsc_* s : m_Sessions)
            if (s->m_ClientSessionId == ended.Next && s->m_bOffered)
                return ended.Answer;
        return READY;
    }
    return "";
}

void CScb::EndSessionRun(CTsc_& tsc) {
    tsc.WakeUp();
    WaitForRunEnd(tsc);
    ForgetControlRequest(tsc);
    const bool main = tsc.m_SessionType == MASTER_SESSION;
    tsc.ReleaseCreator();
    if (main)
        LeftMainSession(&tsc);
}

void CScb::ForgetControlRequest(CTsc_& tsc) {
    {
        CSyncGuard state;
        tsc.m_State.Sync.Enter(state);
        WipeText(tsc.m_Unread);
    }
    GiveControlSlot(tsc);
    CSyncGuard lock;
    m_Sync.Enter(lock);
    // The answer a request left to the next one goes with the session.
    tsc.m_bUncollected = false;
}

bool CScb::TakeControlSlot(CTsc_& tsc) {
    CWaiter waiter;
    waiter << m_evCtrlSlot;
    // The request in progress ends within an answer wait, by its answer or by the "not ready".
    const uint64_t until = NowMs() + 2 * ANSWER_WAIT_MS;
    bool waited = false;
    for (;;) {
        int other = 0;
        {
            CSyncGuard lock;
            m_Sync.Enter(lock);
            if (!m_pCtrlSession) {
                m_pCtrlSession = &tsc;
                return true;
            }
            other = m_pCtrlSession->m_ClientSessionId;
        }
        const uint64_t now = NowMs();
        if (now >= until)
            return false;
        if (!waited) {
            waited = true;
            TLX_TRACE(TRACE_REQUESTS,
                      "Client-Session-ID=%d waits for the control request of Client-Session-ID=%d "
                      "in progress, whose answer its client never got",
                      tsc.m_ClientSessionId, other);
        }
        ClockWait(waiter, static_cast<unsigned>(std::min<uint64_t>(until - now, CLOCK_SLICE_MS)));
    }
}

void CScb::GiveControlSlot(CTsc_& tsc) {
    CSyncGuard lock;
    m_Sync.Enter(lock);
    if (m_pCtrlSession != &tsc)
        return;
    m_pCtrlSession = nullptr;
    m_evCtrlSlot.Set();
}

unsigned CScb::DealCtrlClosed(DP::CDLL_HttpReq& request, CTsc_& tsc) {
    CThrowState ts;
    try {
        TLX_TRACE(TRACE_REQUESTS, "Begin DealCtrlClosed() for Client-Session-ID=%d",
                  tsc.m_ClientSessionId);
        if (m_bStopping) {
            TLX_TRACE(TRACE_REQUESTS, "Yes, Client-Session-ID=%d should stop",
                      tsc.m_ClientSessionId);
            {
                CSyncGuard lock;
                m_Sync.Enter(lock);
                tsc.m_ClientAddress.clear();
            }
            EndSessionRun(tsc);
            AddPollResponse("Main.StartReq();", false);
            Send(request,
                 std::string(SHUTDOWN_PAGE) + " Session.Ctrl.Quit = true;\n};\nUpdate();\n");
            TLX_TRACE(TRACE_REQUESTS, "End DealCtrlClosed() for Client-Session-ID=%d with ret=%x",
                      tsc.m_ClientSessionId, URET_SessionStopped);
            return URET_SessionStopped;
        }
        if (AnsweredWithTakenEnd(request, tsc))
            return 1;
        std::string answer;
        CTsc_* next = EndSession(tsc, request.PeerGroup(), answer);
        AnswerEnd(request, tsc, next, answer);
        TLX_TRACE(TRACE_REQUESTS, "End DealCtrlClosed() for Client-Session-ID=%d with ret=OK",
                  tsc.m_ClientSessionId);
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "Ups, error in DealCtrlClosed()!");
        return TLX_THROW_NEXT(ts);
    }
}

bool CScb::AnsweredWithTakenEnd(DP::CDLL_HttpReq& request, CTsc_& tsc) {
    {
        CSyncGuard lock;
        m_Sync.Enter(lock);
        if (!std::exchange(tsc.m_bEndTaken, true))
            return false;
    }
    CWaiter waiter;
    waiter << tsc.m_evEndKept;
    waiter.Wait(TLX::WAIT_FOREVER, false);
    CSyncGuard lock;
    m_Sync.Enter(lock);
    Send(request, EndAnswerOf(tsc.m_ClientSessionId));
    return true;
}

CTsc_* CScb::EndSession(CTsc_& tsc, const std::string& peer, std::string& answer) {
    CThrowState ts;
    std::string cookie;
    {
        // The session no longer counts for the checks of a client's sessions.
        CSyncGuard lock;
        m_Sync.Enter(lock);
        cookie = tsc.m_Cookie;
        tsc.m_ClientAddress.clear();
    }
    EndSessionRun(tsc);
    if (tsc.m_SessionType == LOGIN_SESSION && !tsc.m_bConnectionLost) {
        answer = READY;
        return nullptr;
    }
    if (tsc.m_SessionType > MASTER_SESSION)
        return (TLX_RAISE(ts, ERR_SOMETHING_WRONG, ""), nullptr);
    // A main session, or a login window whose client was taken as lost meanwhile: the client
    // gets a login window in its place.
    if (m_bAutoLogin) {
        answer = "Update()\n{\n System.exit(0);\n};\nUpdate();\n";
        return nullptr;
    }
    CTsc_* next = CreateLoginSession(peer, false);
    SetCookie(*next, cookie);
    TLX_TRACE(TRACE_REQUESTS, "New Client-Session-ID=%d", next->m_ClientSessionId);
    answer = "Update()\n{\n" + OfferWindow(next->m_ClientSessionId) +
             "\n Session.Ctrl.Ready = true;\n};\nUpdate();\n";
    return next;
}

int CScb::EndForClient(CTsc_& tsc, const std::string& peer) {
    {
        CSyncGuard lock;
        m_Sync.Enter(lock);
        if (std::exchange(tsc.m_bEndTaken, true))
            return 0;
    }
    TLX_TRACE(TRACE_REQUESTS,
              "The close of Client-Session-ID=%d never came: the session ends for its client",
              tsc.m_ClientSessionId);
    CThrowState ts;
    try {
        std::string answer;
        CTsc_* next = EndSession(tsc, peer, answer);
        KeepEnd(tsc, next, answer, true, true);
        return next ? next->m_ClientSessionId : 0;
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERRORS, "The end of Client-Session-ID=%d failed\n%S", tsc.m_ClientSessionId,
                  log);
        tsc.m_evEndKept.Set();
        return 0;
    }
}

unsigned CScb::DealCtrlError(DP::CDLL_HttpReq& request, CTsc_& tsc) {
    CThrowState ts;
    try {
        TLX_TRACE(TRACE_REQUESTS, "Begin DealCtrlError() for Client-Session-ID=%d",
                  tsc.m_ClientSessionId);
        if (request.m_uContentLength != 0) {
            const std::string report = ReadBody(request);
            TLX_TRACE(TRACE_ERRORS,
                      "the JAVA terminal (SJT) informs about a JAVA exception:\n\n %!s",
                      report.c_str());
        }
        if (!m_bStopping && AnsweredWithTakenEnd(request, tsc))
            return 1;
        tsc.m_bTerminalError = 1;
        EndSessionRun(tsc);
        if (m_bStopping) {
            Send(request, std::string(SHUTDOWN_PAGE) + "};\nUpdate();\n");
            AddPollResponse("Main.StartReq();", false);
            return URET_SessionStopped;
        }
        if (tsc.m_SessionType > MASTER_SESSION)
            return (TLX_RAISE(ts, ERR_SOMETHING_WRONG, ""), 0);
        CTsc_* next = CreateLoginSession(request.PeerGroup(), false);
        SetCookie(*next, tsc.m_Cookie);
        TLX_TRACE(TRACE_REQUESTS, "New Client-Session-ID=%d", next->m_ClientSessionId);
        AnswerEnd(request, tsc, next,
                  "Update()\n{\n" + OfferWindow(next->m_ClientSessionId) +
                      "\n Session.Ctrl.Ready = true;\n}\nUpdate();\n");
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "Ups, error in DealCtrlError()!");
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CScb::DealProxyRequest(DP::CDLL_HttpReq&, CTsc_&) {
    CThrowState ts;
    return (TLX_RAISE(ts, ERR_UNDER_CONSTRUCTION, ""), 0);
}

// Sessions

CTsc_* CScb::CreateUISession(CUcb_& ucb, int sessionType) {
    CThrowState ts;
    CSyncGuard guard;
    CUcb_::m_Sync.Wait(guard, TLX::WAIT_FOREVER);
    CTsc_* tsc = nullptr;
    try {
        if (ucb.m_LoadState == 0) {
            boost::filesystem::path exe;
            TLX::Misc::CTlxApplication::GetProcessPath(exe);
            std::string file = ucb.m_DLLName;
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0)
                file.resize(file.size() - 4);
            boost::filesystem::path library = exe.parent_path() / "bin" / (file + ".so");
            boost::system::error_code error;
            auto loaded = std::make_unique<boost::dll::shared_library>(library, error);
            if (error)
                TLX_RAISE(ts, ERR_UI_DLL_ERROR_STATE,
                          "boost::dll::shared_library::load() failed: %s (error %d)",
                          library.string().c_str(), error.value());
            ucb.m_hLibrary = std::move(loaded);
            if (ucb.m_LoadState == 0 && ucb.m_pUcbIFC == nullptr)
                ucb.m_LoadState = 1;
        }
        if (ucb.m_LoadState == 1) {
            if (!ucb.m_pUcbIFC)
                TLX_RAISE(ts, ERR_NO_LOGIN_UCB, "ModuleID=%d", ucb.m_ModuleID);
            ucb.m_pUcbIFC->Init();
            ucb.m_LoadState = 3;
        } else if (ucb.m_LoadState != 3) {
            TLX_RAISE(ts, ERR_UI_DLL_ERROR_STATE, "");
        }
        tsc = new CTsc_(*this, ucb);
        tsc->Init(sessionType);
        TLX_TRACE(TRACE_REQUESTS, "LEAVE CTsc_::Init() with new Client-Session-ID=%d",
                  tsc->m_ClientSessionId);
        {
            CTscScope scope(*tsc);
            tsc->m_pTscUI = ucb.m_pUcbIFC->CreateSession(*tsc);
        }
        ++ucb.m_nActiveSessions;
        TLX_TRACE(TRACE_REQUESTS, "CreateUISession - %d active sessions now",
                  ucb.m_nActiveSessions.load());
        CSyncGuard lock;
        m_Sync.Enter(lock);
        m_Sessions.push_back(tsc);
        return tsc;
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        TLX_TRACE(TRACE_ERRORS, "Exception in previous function!");
        ucb.m_LoadState = 4;
        if (tsc) {
            tsc->m_evRunEnded.Set();
            tsc->ReleaseCreator();
        }
        log.tryThrow(0);
        return nullptr;
    }
}

bool CScb::TakeEndNotice() {
    CSyncGuard lock;
    m_Sync.Enter(lock);
    if (m_nLastSessionId != 0 || m_bEndNoticeSent)
        return false;
    m_bEndNoticeSent = true;
    return true;
}

void CScb::LeftMainSession(const CTsc_* ended) {
    {
        CSyncGuard lock;
        m_Sync.Enter(lock);
        for (const CTsc_* s : m_Sessions)
            if (s != ended && s->m_SessionType == MASTER_SESSION &&
                s->m_State.RunState != RS_STOPPED)
                return;
    }
    LoggedOut();
}

bool CScb::HasLiveMainSession() {
    CSyncGuard lock;
    m_Sync.Enter(lock);
    for (CTsc_* s : m_Sessions)
        if (!s->m_ClientAddress.empty() && s->m_ClientAddress == m_ClientAddress &&
            s->m_State.RunState != RS_STOPPED && s->m_SessionType == MASTER_SESSION)
            return true;
    return false;
}

CTsc_* CScb::CreateLoginSession(const std::string& peer, bool counted, bool kept,
                                const std::string& address, bool named) {
    CThrowState ts;
    if (HasLiveMainSession())
        TLX_RAISE(ts, ERR_MULTI_SESSION, "");
    std::optional<std::list<LOGIN_WAIT>::iterator> place;
    if (counted && !(place = TakeLoginWait(*this, peer, address, kept, named)))
        TLX_RAISE(ts, ERR_MULTI_SESSION,
                  "%s: login windows busy with logins at their bound (%d, %d in all)", peer,
                  MAX_LOGIN_WAITS_PER_PEER, static_cast<unsigned>(MaxLoginWaits()));
    CTsc_* tsc = nullptr;
    try {
        tsc = CreateUISession(CUcb_::m_LoginRecord, LOGIN_SESSION);
    } catch (unsigned) {
        if (place)
            DropLoginWait(*place);
        return (TLX_THROW_NEXT(ts), nullptr);
    }
    tsc->m_PeerGroup = peer;
    tsc->m_bLoginWait = counted;
    // The window's own loop keeps nothing on its thread: while it waits for the person at the
    // client it holds none.
    tsc->m_bParkable = true;
    if (place)
        FillLoginWait(*place, *tsc);
    try {
        TLX_TRACE(TRACE_REQUESTS, "Start thread for GUI login/master session");
        StartSessionThread(*tsc);
        TLX_TRACE(TRACE_REQUESTS, "End CreateLoginSession()");
        return tsc;
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        TLX_TRACE(TRACE_ERRORS, "Ups, end CreateLoginSession() with an error!");
        tsc->ReleaseCreator();
        log.tryThrow(0);
        return nullptr;
    }
}

void CScb::LoginWindowUsed(CTsc_& tsc, bool shown) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    for (LOGIN_WAIT& wait : waits.Waits)
        if (wait.Tsc == &tsc) {
            wait.LastRequest = NowMs();
            if (shown && !wait.Shown)
                wait.ShownAt = wait.LastRequest;
            wait.Shown = wait.Shown || shown;
        }
}

void CScb::LoggingIn(CTsc_& tsc, bool busy) {
    LOGIN_WAITS& waits = LoginWaits();
    std::lock_guard<std::mutex> lock(waits.Lock);
    for (LOGIN_WAIT& wait : waits.Waits)
        if (wait.Tsc == &tsc) {
            wait.LoggingIn = busy;
            // A window kept for a connect that named an administrator is kept until its login
            // has been tried: one still there after it did not log its administrator in.
            if (!busy && wait.Named)
                wait.Kept = wait.Named = false;
        }
    if (!busy)
        waits.Changed.notify_all();
}

void CScb::StartRunWrapper(CTsc_& tsc) {
    TLX::Delegates_and_Calls::TDelegate1<TLX::Delegates_and_Calls::CCall, CTsc_*> body(
        this, &CScb::RunWrapper, &tsc);
    // A thread of its own: a session waits for its client between requests, and the pool's
    // threads serve the service port's connections.
    TLX::Threading::CThread thread;
    StartThread(body, thread);
}

void CScb::StartSessionThread(CTsc_& tsc) {
    // The thread holds a call on the session until its body has ended.
    tsc.Enter();
    tsc.m_bThreadStarted = true;
    CThrowState ts;
    try {
        StartRunWrapper(tsc);
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        EndLoginWait(tsc);
        tsc.m_evRunEnded.Set();
        tsc.Leave();
        log.tryThrow(0);
    }
}

void CScb::EndLoginWait(CTsc_& tsc) {
    if (tsc.m_bLoginWait) {
        tsc.m_bLoginWait = false;
        GiveLoginWait(tsc);
    }
}

namespace {

// The sessions parked now, and the watch that wakes one whose client has been silent for the
// lost-client time. Locks: the watch's before a session's state lock; neither waits for a block's
// lock, which a waker may hold.
struct PARKED_WATCH {
    std::mutex Lock;
    std::condition_variable Changed;
    std::set<CTsc_*> Parked;
    std::thread Watch;
    bool Stop = false;
    ~PARKED_WATCH() {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Stop = true;
        }
        Changed.notify_all();
        if (Watch.joinable())
            Watch.join();
    }
};

PARKED_WATCH& ParkedWatch() {
    static PARKED_WATCH watch;
    return watch;
}

// How often the watch looks whether a client waiting for its turn would find a place.
constexpr uint64_t TURNS_LOOK_MS = 250;

// Whether the block's client has sent no request for the lost-client time, read without the
// block's lock.
bool ClientSilent(const CScb& scb) {
    return scb.m_nActiveRequests.load() == 0 &&
           MsSince(scb.m_LastRequestTime.load(), NowMs()) >= LOST_CLIENT_MS;
}

void WatchParked() {
    PARKED_WATCH& watch = ParkedWatch();
    std::unique_lock<std::mutex> lock(watch.Lock);
    uint64_t lastTurns = 0;
    while (!watch.Stop) {
        // Slices of real time: a test moves the terminal's clock on.
        watch.Changed.wait_for(lock, std::chrono::milliseconds(CLOCK_SLICE_MS));
        // The clients that wait for their turn of a login window are told when one would find a
        // place now: a window may come to give way with time alone.
        if (NowMs() - lastTurns >= TURNS_LOOK_MS) {
            lastTurns = NowMs();
            lock.unlock();
            OfferTurns();
            lock.lock();
            if (watch.Stop)
                break;
        }
        std::vector<CTsc_*> due;
        for (auto it = watch.Parked.begin(); it != watch.Parked.end();) {
            CTsc_* tsc = *it;
            // A session silent for the lost-client time gets a thread for its lost-client rule,
            // one with a box open for the ask after an answer wait.
            if (!ClientSilent(*tsc->m_pScb) &&
                (tsc->m_BoxAskAt == 0 || NowMs() < tsc->m_BoxAskAt)) {
                ++it;
                continue;
            }
            {
                CSyncGuard state;
                tsc->m_State.Sync.Enter(state);
                tsc->m_bParked = false;
            }
            due.push_back(tsc);
            it = watch.Parked.erase(it);
        }
        if (due.empty())
            continue;
        lock.unlock();
        // The parked call of each goes to its new thread, whose lost-client rule ends it or which
        // asks about its box.
        for (CTsc_* tsc : due) {
            CScb& scb = *tsc->m_pScb;
            const bool held = tsc->m_bParkHeld;
            scb.ResumeSessionThread(*tsc);
            if (held)
                scb.Release();
        }
        lock.lock();
    }
}

} // namespace

bool ParkSession(CTsc_& tsc, CWaiter& waiter, bool& dispatch) {
    PARKED_WATCH& watch = ParkedWatch();
    std::lock_guard<std::mutex> lock(watch.Lock);
    CSyncGuard state;
    tsc.m_State.Sync.Enter(state);
    if (watch.Stop || tsc.m_State.RunState != RS_IDLE || tsc.m_State.DispatchLevel != 0 ||
        tsc.m_State.WaitState != 0 || tsc.m_bTerminalError || tsc.m_pScb->m_bStopping != 0)
        return false;
    if (waiter.Wait(0, false) == 1) {
        dispatch = true;
        return false;
    }
    tsc.m_bParked = true;
    tsc.m_BoxAskAt = tsc.m_pBoxFrame && !tsc.m_bBoxCheckAsked ? NowMs() + ANSWER_WAIT_MS : 0;
    // The block of a window counted among those that wait for a login counts as busy while the
    // window waits without a thread, as it did with one. The window a logout leaves behind
    // counts for no bound, and its block gives way to a new client's as any idle one does.
    tsc.m_bParkHeld = tsc.m_bLoginWait;
    if (tsc.m_bParkHeld)
        tsc.m_pScb->Hold();
    watch.Parked.insert(&tsc);
    if (!watch.Watch.joinable())
        watch.Watch = std::thread(WatchParked);
    return true;
}

bool CTsc_::TakeParked() {
    PARKED_WATCH& watch = ParkedWatch();
    std::lock_guard<std::mutex> lock(watch.Lock);
    CSyncGuard state;
    m_State.Sync.Enter(state);
    if (!m_bParked)
        return false;
    m_bParked = false;
    watch.Parked.erase(this);
    return true;
}

void CScb::ResumeSessionThread(CTsc_& tsc) {
    // The call that the parked session kept goes to the new thread.
    CThrowState ts;
    try {
        StartRunWrapper(tsc);
    } catch (unsigned) {
        // No thread: the session ends here, as its thread would have ended it.
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERRORS, "Client-Session-ID=%d got no thread again and ends\n%S",
                  tsc.m_ClientSessionId, log);
        EndParked(tsc);
    }
}

void CScb::EndParked(CTsc_& tsc) {
    {
        CSyncGuard state;
        tsc.m_State.Sync.Enter(state);
        tsc.m_State.RunState = RS_STOPPED;
        tsc.m_bEndedByWakeUp = true;
    }
    EndLoginWait(tsc);
    TLX::Threading::CEvent ended = tsc.m_evRunEnded;
    tsc.Leave();
    ended.Set();
}

void CScb::RunWrapper(CTsc_* tsc) {
    // The end is signalled after the thread's last touch of the session, through a copy of the
    // event: the session may be gone by then. A thread that parked the session touches it no
    // more: the next wake-up gives it another.
    struct END {
        CScb& scb;
        CTsc_* tsc;
        bool parked = false;
        ~END() {
            if (parked)
                return;
            scb.EndLoginWait(*tsc);
            TLX::Threading::CEvent ended = tsc->m_evRunEnded;
            tsc->Leave();
            ended.Set();
        }
    } end{*this, tsc};
    CThrowState ts;
    TLX_TRACE(TRACE_REQUESTS, "Begin RunWrapper() for Client-Session-ID=%d",
              tsc->m_ClientSessionId);
    CTscScope scope(*tsc);
    try {
        try {
            tsc->m_pTscUI->Run();
            if (CTsc_::Parked()) {
                end.parked = true;
                return;
            }
            const int run = tsc->m_State.RunState;
            if (run != RS_STOPPED && run != RS_STOPPED + 1) {
                TLX_TRACE(TRACE_ERRORS,
                          "Invalid run state: it should be stopped (5/6) but current state is %d",
                          run);
                TLX_RAISE(ts, ERR_EVENT_THREAD_STOPPED, "");
            }
            if (!tsc->m_bEndedByWakeUp && !m_bStopping) {
                // Time for the client's close request.
                CWaiter waiter;
                waiter << tsc->m_State.RunWakeUp;
                ClockWait(waiter, CLOSE_WAIT_MS);
            }
            return;
        } catch (unsigned) {
            CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            {
                // A session whose client left, or slept past the lost-client time, ends through
                // the error of its stopped state: the client has gone, nothing crashed.
                CSyncGuard state;
                tsc->m_State.Sync.Enter(state);
                if (tsc->IsStopped() && tsc->m_bConnectionLost)
                    TLX_TRACE(TRACE_REQUESTS,
                              "Client-Session-ID=%d has ended: its client has gone (0x%x)",
                              tsc->m_ClientSessionId, log.GetError());
                else
                    TLX_TRACE(TRACE_ERRORS,
                              "the event thread of Client-Session-ID=%d was crashed!!!\n %S",
                              tsc->m_ClientSessionId, log);
            }
            bool wasError = false;
            {
                CSyncGuard state;
                tsc->m_State.Sync.Enter(state);
                CSyncGuard lock;
                m_Sync.Enter(lock);
                wasError = tsc->m_bTerminalError != 0;
                // The error of a stopped session, and the end of a session whose client reported
                // an error of its own (which its answer's login window takes the place of), are no
                // crash to report at the next login.
                if (tsc->IsStopped() || wasError) {
                    log.Clear();
                } else {
                    m_CrashLog.Clear();
                    log >> m_CrashLog;
                }
                tsc->m_bTerminalError = 1;
                tsc->m_State.RunState = RS_STOPPED;
                TLX_TRACE(TRACE_REQUESTS, "The run state is: stopped (5) now");
            }
            TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d send PostSessionCrash() to client",
                      tsc->m_ClientSessionId);
            // A session that its client closed, or whose client was taken as lost, has no crash
            // to tell it.
            if (!tsc->m_bConnectionLost && !tsc->m_bEndedByWakeUp && !wasError)
                AddPollResponse(" Main.PostSessionCrash(" + std::to_string(tsc->m_ClientSessionId) +
                                    ");",
                                true);
            if (!wasError && !tsc->m_bEndedByWakeUp && !m_bStopping) {
                CWaiter waiter;
                waiter << tsc->m_State.RunWakeUp;
                ClockWait(waiter, CLOSE_WAIT_MS);
            }
        }
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRACE_ERRORS,
                  "the event thread of Client-Session-ID=%d was crashed twice!!!\n %S",
                  tsc->m_ClientSessionId, log);
    }
}

void CScb::StopSession() {
    TLX_TRACE(TRACE_REQUESTS, "ENTER CScb::StopSession()");
    m_bStopping = 1;
    // The stop requests run without the block's lock, which the invoke queue's lock comes before.
    for (CTsc_* tsc : HoldSessions()) {
        CThrowState ts;
        try {
            if (tsc->m_pTscUI) {
                CTscScope scope(*tsc);
                TLX_TRACE(TRACE_REQUESTS, "Before StopRequest()");
                tsc->m_pTscUI->StopRequest();
                TLX_TRACE(TRACE_REQUESTS, "After StopRequest()");
            }
        } catch (unsigned) {
            CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            TLX_TRACE(TRACE_ERRORS, "StopRequest() failed\n%S", log);
        }
        tsc->WakeUp();
        tsc->Leave();
    }
    TLX_TRACE(TRACE_REQUESTS, "LEAVE CScb::StopSession()");
}

std::vector<CTsc_*> CScb::HoldSessions() {
    std::vector<CTsc_*> sessions;
    CSyncGuard lock;
    m_Sync.Enter(lock);
    for (CTsc_* tsc : m_Sessions) {
        tsc->Enter();
        sessions.push_back(tsc);
    }
    return sessions;
}

void CScb::CleanUp() {
    TLX_TRACE(TRACE_REQUESTS, "Begin CleanUp()");
    for (;;) {
        CTsc_* tsc = nullptr;
        {
            CSyncGuard lock;
            m_Sync.Enter(lock);
            if (m_Sessions.empty())
                break;
            tsc = m_Sessions.front();
            m_Sessions.pop_front();
        }
        CThrowState ts;
        try {
            // A session thread still running ends at the next wake-up; the session goes with the
            // last call on it.
            if (tsc->m_bThreadStarted) {
                tsc->m_bTerminalError = 1;
                // A session that waits without a thread ends here: the block that would give it
                // one is going.
                if (tsc->TakeParked()) {
                    const bool held = tsc->m_bParkHeld;
                    EndParked(*tsc);
                    if (held)
                        Release();
                } else
                    tsc->WakeUp();
                WaitForRunEnd(*tsc);
            }
            tsc->ReleaseCreator();
        } catch (unsigned) {
            CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            TLX_TRACE(TRACE_ERRORS, "Error in delete() of the old session\n%S", log);
        }
    }
    TLX_TRACE(TRACE_REQUESTS, "End CleanUp()");
}

} // namespace SJT::Internals

// How many sessions wait for their clients without a thread now, for the tests that show a window
// holds none.
extern "C" unsigned SjtParkedSessions() {
    SJT::Internals::PARKED_WATCH& watch = SJT::Internals::ParkedWatch();
    std::lock_guard<std::mutex> lock(watch.Lock);
    return static_cast<unsigned>(watch.Parked.size());
}

extern "C" void SjtSetControlAnsweredSeam(void (*seam)(int)) {
    SJT::Internals::g_ControlAnswered = seam;
}

extern "C" void SjtSetControlAnsweringSeam(void (*seam)(int)) {
    SJT::Internals::g_ControlAnswering = seam;
}

extern "C" void SjtSetControlArrivingSeam(void (*seam)(int, DP::CDLL_HttpReq&)) {
    SJT::Internals::g_ControlArriving = seam;
}
