// The first-failure code and the list: operations, ownership of copies, the
// callback and an append whose node cannot be allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "common/linkedlist.h"
#include "common/test/tracefile.h"

// Allocation seam: while failNothrowNew is set, the nothrow form of new
// fails. Every form is replaced so that new and delete stay one pair.
static bool failNothrowNew = false;
// malloc(0) may return null, which would look like a failure, so a request for 0 bytes becomes 1.
// The plain form may not return null, and here it aborts instead of throwing.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) std::abort();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
// The flag acts on the nothrow forms only. Strings, vectors and the test framework use the plain
// form and keep working while a failure is being simulated.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return failNothrowNew ? nullptr : std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return failNothrowNew ? nullptr : std::malloc(n ? n : 1);
}
// All the replaced forms of new take their memory from malloc, so each form of delete has to end
// in free. The sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// In the first case 0 leaves the code at 0, 5 is kept and 7 is ignored. The last case shows that a
// negative value counts as a failure too: -50 stays and 2 is dropped.
TEST(FirstFailureRc, KeepsFirstNonZero) {
  struct Case {
    int initial;
    std::vector<int> assigned;
    int held;
  } cases[] = {
      {0, {0, 5, 7}, 5},
      {3, {5}, 3},
      {0, {0, 0}, 0},
      {0, {-50, 2}, -50},
  };
  for (const Case& c : cases) {
    CFirstFailureRc rc(c.initial);
    for (int v : c.assigned) rc = v;
    EXPECT_EQ((int)rc, c.held) << "initial " << c.initial;
  }
  // Assignment from another object must follow the same rule as assignment from an int. a takes 9
  // from b and then keeps it; a plain member copy would end at 4.
  CFirstFailureRc a(0), b(9), c(4);
  a = b;
  a = c;
  EXPECT_EQ((int)a, 9);
}

// The name is stored inside the record, so copying a Rec copies its text as well and no two copies
// share memory.
struct Rec {
  int id;
  char name[8];
};

class ListTest : public ::testing::Test {
protected:
  CLinkedList<Rec> list;
  // Appends ids 1 to n. A failed ASSERT leaves only this helper, not the test that called it.
  void fill(int n) {
    for (int i = 1; i <= n; i++) ASSERT_EQ(list.addTail(Rec{i, "x"}), 0);
  }
  std::vector<int> ids() {
    std::vector<int> v;
    for (Rec* p = list.getFirst(); p; p = list.getNext(p)) v.push_back(p->id);
    return v;
  }
  // Walks the backward links on their own. A wrong previous pointer would not show in ids(), which
  // follows only the forward ones.
  std::vector<int> idsBackwards() {
    std::vector<int> v;
    for (Rec* p = list.getLast(); p; p = list.getPrevious(p)) v.push_back(p->id);
    return v;
  }
};

TEST_F(ListTest, EmptyList) {
  EXPECT_EQ(list.getFirst(), nullptr);
  EXPECT_EQ(list.getLast(), nullptr);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getNext(nullptr), nullptr);
  EXPECT_EQ(list.getPrevious(nullptr), nullptr);
  EXPECT_EQ(list.remove(nullptr), nullptr);
  EXPECT_EQ(list.freeAll(), 0);
}

TEST_F(ListTest, AppendKeepsOrderBothWays) {
  fill(4);
  EXPECT_EQ(list.getCount(), 4);
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(idsBackwards(), (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(ListTest, RemoveHeadMiddleTailAndOnly) {
  fill(4);
  Rec* first = list.getFirst();
  // remove() returns the element that followed the removed one, or null if that was the last. Here
  // removing 1 gives 2, which also becomes the head.
  Rec* next = list.remove(first);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->id, 2);
  EXPECT_EQ(list.getFirst(), next);
  EXPECT_EQ(list.getPrevious(next), nullptr);

  Rec* three = list.getNext(next);
  EXPECT_EQ(list.remove(three)->id, 4);  // middle
  EXPECT_EQ(ids(), (std::vector<int>{2, 4}));
  EXPECT_EQ(idsBackwards(), (std::vector<int>{4, 2}));

  // Only 2 is left afterwards, so head and tail must be the same element with nothing after it.
  EXPECT_EQ(list.remove(list.getLast()), nullptr);  // tail
  EXPECT_EQ(list.getLast(), list.getFirst());
  EXPECT_EQ(list.getNext(list.getLast()), nullptr);
  EXPECT_EQ(list.getCount(), 1);

  EXPECT_EQ(list.remove(list.getFirst()), nullptr);  // the only one
  EXPECT_EQ(list.getFirst(), nullptr);
  EXPECT_EQ(list.getLast(), nullptr);
  EXPECT_EQ(list.getCount(), 0);
  fill(1);  // usable again after emptying
  EXPECT_EQ(ids(), (std::vector<int>{1}));
}

TEST_F(ListTest, RemoveNullChangesNothing) {
  fill(2);
  EXPECT_EQ(list.remove(nullptr), nullptr);
  EXPECT_EQ(list.getCount(), 2);
}

TEST_F(ListTest, WalkingWithRemove) {
  fill(6);
  // getNext of what remove returned skips every second element.
  for (Rec* p = list.getFirst(); p; p = list.getNext(p)) {
    // Traced for 1 to 6: removing 1 returns 2 and the loop steps to 3, removing 3 returns 4 and it
    // steps to 5, removing 5 returns 6 and the walk ends. That leaves 2, 4 and 6.
    p = list.remove(p);
    if (!p) break;
  }
  EXPECT_EQ(ids(), (std::vector<int>{2, 4, 6}));
  // Taking what remove returned as the next element empties the list.
  for (Rec* p = list.getFirst(); p;) p = list.remove(p);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getFirst(), nullptr);
}

TEST_F(ListTest, ElementsAreCopiesChangeableInPlace) {
  Rec r{7, "seven"};
  list.addTail(r);
  r.id = 8;
  r.name[0] = 'S';
  EXPECT_EQ(list.getFirst()->id, 7);
  EXPECT_STREQ(list.getFirst()->name, "seven");
  list.getFirst()->id = 70;
  EXPECT_EQ(list.getLast()->id, 70);
}

// The callback is a plain function without a context argument, so it records into this file-level
// vector. Tests that use it clear it first.
static std::vector<int> released;
static void onRelease(Rec r) { released.push_back(r.id); }

TEST_F(ListTest, CallbackSeesEachElementBeforeRelease) {
  released.clear();
  list.setCallback(onRelease);
  fill(3);
  // Removes the middle element, 2. freeAll() then releases the rest from the head, giving 2, 1, 3
  // in total.
  list.remove(list.getNext(list.getFirst()));
  EXPECT_EQ(released, (std::vector<int>{2}));
  EXPECT_EQ(list.freeAll(), 0);
  EXPECT_EQ(released, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getLast(), nullptr);
}

TEST_F(ListTest, AppendWithoutMemoryLeavesListUnchanged) {
  fill(2);
  Rec* head = list.getFirst();
  Rec* tail = list.getLast();
  // The flag is up for this one call only and is lowered before any check runs.
  failNothrowNew = true;
  int rc = list.addTail(Rec{3, "y"});
  failNothrowNew = false;
  EXPECT_EQ(rc, 102);
  EXPECT_EQ(list.getCount(), 2);
  EXPECT_EQ(list.getFirst(), head);
  EXPECT_EQ(list.getLast(), tail);
  EXPECT_EQ(list.getNext(tail), nullptr);
  EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
}

// The inner block ends the list's life, so the destructor has run by the time the vector is
// compared.
TEST(ListLifetime, DestructorReleasesWhatIsLeft) {
  released.clear();
  {
    CLinkedList<Rec> l;
    l.setCallback(onRelease);
    l.addTail(Rec{1, ""});
    l.addTail(Rec{2, ""});
  }
  EXPECT_EQ(released, (std::vector<int>{1, 2}));
}

using ListTrace = AgentTraceFile;

TEST_F(ListTrace, OperationsTraceUnderLinkedList) {
  CLinkedList<Rec> l;
  EXPECT_EQ(newText(), "");  // class off: nothing
  ASSERT_EQ(trc->trEnable("LINKEDLIST", 1), 0u);
  ASSERT_EQ(l.addTail(Rec{1, ""}), 0);
  std::string text = newText();
  EXPECT_EQ(count(text, "Enter CLinkedList::addTail() - "), 1u) << text;
  EXPECT_EQ(count(text, "Exit CLinkedList::addTail(), rc = 0\n  m_pHead: "), 1u) << text;

  failNothrowNew = true;
  EXPECT_EQ(l.addTail(Rec{2, ""}), 102);
  failNothrowNew = false;
  text = newText();
  // The offsets prove the order of the lines: entry, then the memory message, then the exit with
  // 102.
  size_t enter = text.find("Enter CLinkedList::addTail()");
  size_t fail = text.find("Insufficent memory, NEW() failed.\n");
  size_t exit = text.find("Exit CLinkedList::addTail(), rc = 102\n");
  ASSERT_NE(fail, std::string::npos) << text;
  EXPECT_LT(enter, fail);
  EXPECT_LT(fail, exit);

  // The single getFirst() entry in the trace is this line's own argument, while the getNext()
  // entry comes from inside remove(). A further traced call within remove() would upset these
  // counts.
  l.remove(l.getFirst());
  text = newText();
  EXPECT_EQ(count(text, "Enter CLinkedList::remove() - "), 1u) << text;
  EXPECT_EQ(count(text, "Enter CLinkedList::getFirst() - "), 1u) << text;
  EXPECT_EQ(count(text, "Enter CLinkedList::getNext() - "), 1u) << text;
  EXPECT_EQ(count(text, "Exit CLinkedList::remove(), pNext = "), 1u) << text;
}
