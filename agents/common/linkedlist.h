/* Two small building blocks of the client layer: CFirstFailureRc, which keeps
   the first non-zero return code of a sequence of steps, and CLinkedList, the
   doubly linked list that owns a copy of each element in a node and hands out
   element pointers for walking. Every list operation traces under the
   class LINKEDLIST. */
#ifndef VX_LINKEDLIST_H
#define VX_LINKEDLIST_H

#include <new>
#include <type_traits>

#include "common/agttrace.h"

/* File name of the list's trace points. */
inline constexpr const char vxListFile[] = __FILE__;
#define VX_LLTRACE(...) VEXTRACE_AT(TR_LINKEDLIST, vxListFile, __VA_ARGS__)

/* Keeps the first failure: once a non-zero code is held, later assignments
   leave it alone. */
class CFirstFailureRc {
public:
  CFirstFailureRc(int rc) : rc_(rc) {}
  CFirstFailureRc& operator=(int rc) {
    if (rc_ == 0) rc_ = rc;
    return *this;
  }
  CFirstFailureRc& operator=(const CFirstFailureRc& other) { return *this = other.rc_; }
  operator int() const { return rc_; }

private:
  int rc_;
};

/* Code of an append whose node could not be allocated. */
enum { LL_RC_NO_MEMORY = 102 };

/* A doubly linked list of copies of T. A node holds the element first, so the
   element's address is the node's address; every element pointer the list
   hands out or takes is such an address and must belong to this list (or be
   NULL). A list belongs to one thread at a time. */
template <typename T>
class CLinkedList {
public:
  typedef void (*Callback)(T element);

  CLinkedList() {
    VX_LLTRACE("Enter %s - %p\n", "CLinkedList::CLinkedList()", (void*)this);
    VX_LLTRACE("Exit %s, rc (not returned to caller) = %d\n", "CLinkedList::CLinkedList()", 0);
  }
  ~CLinkedList() {
    VX_LLTRACE("Enter %s - %p\n", "CLinkedList::~CLinkedList()", (void*)this);
    int rc = freeAll();
    VX_LLTRACE("Exit %s, rc (not returned to caller) = %d\n", "CLinkedList::~CLinkedList()", rc);
  }
  CLinkedList(const CLinkedList&) = delete;
  CLinkedList& operator=(const CLinkedList&) = delete;

  /* Appends a copy of element; 0, or 102 when no node could be had (the list
     is then unchanged and the element dropped). */
  int addTail(const T& element) {
    static const char fn[] = "CLinkedList::addTail()";
    VX_LLTRACE("Enter %s - %p\n  m_pHead: %p\n  m_pTail: %p\n", fn, (void*)this, (void*)m_pHead,
               (void*)m_pTail);
    CFirstFailureRc rc(0);
    Node* node = new (std::nothrow) Node{element, nullptr, nullptr};
    if (node == nullptr) {
      rc = LL_RC_NO_MEMORY;
      VX_LLTRACE("Insufficent memory, NEW() failed.\n");
    } else {
      m_count++;
      if (m_pTail == nullptr) {
        m_pHead = m_pTail = node;
      } else {
        node->pPrevious = m_pTail;
        m_pTail->pNext = node;
        m_pTail = node;
      }
    }
    VX_LLTRACE("Exit %s, rc = %d\n  m_pHead: %p\n  m_pTail: %p\n", fn, (int)rc, (void*)m_pHead,
               (void*)m_pTail);
    return rc;
  }

  T* getFirst() const { return traceEnd("CLinkedList::getFirst()", elementOf(m_pHead)); }
  T* getLast() const { return traceEnd("CLinkedList::getLast()", elementOf(m_pTail)); }

  T* getNext(T* pData) const { return neighbour("CLinkedList::getNext()", "pNext", pData, &Node::pNext); }
  T* getPrevious(T* pData) const {
    return neighbour("CLinkedList::getPrevious()", "pPrevious", pData, &Node::pPrevious);
  }

  int getCount() const {
    static const char fn[] = "CLinkedList::getCount()";
    VX_LLTRACE("Enter %s - %p\n", fn, (const void*)this);
    VX_LLTRACE("Exit %s, count = %d\n", fn, m_count);
    return m_count;
  }

  /* Unlinks and releases pData's node; returns the element that followed it. */
  T* remove(T* pData) {
    static const char fn[] = "CLinkedList::remove()";
    Node* node = pData ? nodeOf(pData) : nullptr;
    VX_LLTRACE("Enter %s - %p\n  pData              : %p\n  m_pHead            : %p\n"
               "  m_pTail            : %p\n  pElement->pPrevious: %p\n  pElement->pNext    : %p\n",
               fn, (void*)this, (void*)pData, (void*)m_pHead, (void*)m_pTail,
               (void*)(node ? node->pPrevious : nullptr), (void*)(node ? node->pNext : nullptr));
    T* next = getNext(pData);
    if (node != nullptr) {
      if (node->pPrevious) node->pPrevious->pNext = node->pNext;
      else m_pHead = node->pNext;
      if (node->pNext) node->pNext->pPrevious = node->pPrevious;
      else m_pTail = node->pPrevious;
      release(node);
      m_count--;
    }
    Node* after = next ? nodeOf(next) : nullptr;
    Node* before = after ? after->pPrevious : nullptr;
    VX_LLTRACE("Exit %s, pNext = %p\n  m_pHead                : %p\n  m_pTail                : %p\n"
               "  pNext->pPrevious       : %p\n  pNext->pPrevious->pNext: %p\n",
               fn, (void*)next, (void*)m_pHead, (void*)m_pTail, (void*)before,
               (void*)(before ? before->pNext : nullptr));
    return next;
  }

  /* Releases every node from the head on; always 0. */
  int freeAll() {
    static const char fn[] = "CLinkedList::freeAll()";
    VX_LLTRACE("Enter %s - %p\n  m_pHead: %p\n  m_pTail: %p\n", fn, (void*)this, (void*)m_pHead,
               (void*)m_pTail);
    while (m_pHead != nullptr) {
      Node* old = m_pHead;
      m_pHead = old->pNext;
      release(old);
    }
    m_pTail = nullptr;
    m_count = 0;
    VX_LLTRACE("Exit %s, rc = %d\n  m_pHead: %p\n  m_pTail: %p\n", fn, 0, (void*)m_pHead,
               (void*)m_pTail);
    return 0;
  }

  /* The element callback, called with a copy of each element just before its
     node is released; NULL (the default) calls nothing. */
  void setCallback(Callback cb) { m_pCallback = cb; }

private:
  struct Node {
    T element;
    Node* pNext;
    Node* pPrevious;
  };
  static_assert(std::is_standard_layout_v<Node>,
                "list elements must be plain records: a node's address is its element's");

  static T* elementOf(Node* node) { return node ? &node->element : nullptr; }

  /* The node that link leads to from pData, with the enter and exit lines of
     getNext and getPrevious. */
  T* neighbour(const char* fn, const char* label, T* pData, Node* Node::*link) const {
    VX_LLTRACE("Enter %s - %p\n  pData: %p\n", fn, (const void*)this, (void*)pData);
    T* found = pData ? elementOf(nodeOf(pData)->*link) : nullptr;
    VX_LLTRACE("Exit %s, %s = %p\n", fn, label, (void*)found);
    return found;
  }

  /* The enter and exit lines of getFirst and getLast. */
  T* traceEnd(const char* fn, T* pData) const {
    VX_LLTRACE("Enter %s - %p\n", fn, (const void*)this);
    VX_LLTRACE("Exit %s, pData = %p\n", fn, (void*)pData);
    return pData;
  }
  static Node* nodeOf(T* pData) { return reinterpret_cast<Node*>(pData); }

  void release(Node* node) {
    if (m_pCallback) m_pCallback(node->element);
    delete node;
  }

  Node* m_pHead = nullptr;
  Node* m_pTail = nullptr;
  Callback m_pCallback = nullptr;
  int m_count = 0;
};

#undef VX_LLTRACE

#endif
