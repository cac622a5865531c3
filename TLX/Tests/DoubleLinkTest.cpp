// Intrusive lists: order, unlinking, and elements of classes with virtual functions.
#include "TlxDoubleLink.h"

#include <gtest/gtest.h>

#include <vector>

using TLX::Misc::TDoubleLinkedObject;
using TLX::Misc::TDoubleLinkHead;

namespace TlxTests {
namespace {

// The links do not sit at the start of an element with a virtual table.
class CItem : public TDoubleLinkedObject<CItem> {
public:
    explicit CItem(int value) : m_Value(value) {}
    virtual ~CItem() = default;
    int m_Value;
};

std::vector<int> Values(const TDoubleLinkHead<CItem>& head) {
    std::vector<int> values;
    for (CItem* item = head.Start(); item != head.End(); item = item->Next())
        values.push_back(item->m_Value);
    return values;
}

TEST(DoubleLink, AddsAtTheTailAndUnlinksAnywhere) {
    TDoubleLinkHead<CItem> head;
    CItem a(1), b(2), c(3);
    EXPECT_TRUE(head.IsEmpty());
    EXPECT_EQ(head.Start(), head.End());
    head.Add(&a);
    head.Add(&b);
    head.Add(&c);
    EXPECT_EQ(Values(head), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(b.Unlink(), &c);
    EXPECT_EQ(Values(head), (std::vector<int>{1, 3}));
    EXPECT_EQ(c.Unlink(), head.End());
    EXPECT_EQ(Values(head), (std::vector<int>{1}));
}

TEST(DoubleLink, UnlinkedElementGivesItselfAndDetachMakesItUnlinked) {
    TDoubleLinkHead<CItem> head;
    CItem a(1), b(2);
    EXPECT_FALSE(a.IsLinked());
    EXPECT_EQ(a.Unlink(), &a);
    head.Add(&a);
    head.Add(&b);
    EXPECT_TRUE(a.IsLinked());
    a.Detach();
    EXPECT_FALSE(a.IsLinked());
    a.Detach();
    EXPECT_EQ(Values(head), (std::vector<int>{2}));
    head.Add(&a);
    EXPECT_EQ(Values(head), (std::vector<int>{2, 1}));
}

TEST(DoubleLink, InsertsAtTheFrontAndBeforeAnElementAndWalksBackwards) {
    TDoubleLinkHead<CItem> head;
    CItem a(1), b(2), c(3), d(4);
    head.AddFront(&b);
    head.AddFront(&a);
    b.LinkBefore(&c);
    EXPECT_EQ(Values(head), (std::vector<int>{1, 3, 2}));
    a.LinkBefore(&d);
    EXPECT_EQ(Values(head), (std::vector<int>{4, 1, 3, 2}));
    std::vector<int> backwards;
    for (CItem* item = head.Last(); item != head.End(); item = item->Prev())
        backwards.push_back(item->m_Value);
    EXPECT_EQ(backwards, (std::vector<int>{2, 3, 1, 4}));
}

} // namespace
} // namespace TlxTests
