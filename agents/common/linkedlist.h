/* Two small building blocks of the client layer: CFirstFailureRc, which keeps
   the first non-zero return code of a sequence of steps, and CLinkedList, the
   doubly linked list that owns a copy of each element in a node and hands out
   element pointers for walking. */
#ifndef VX_LINKEDLIST_H
#define VX_LINKEDLIST_H

#include <new>
#include <type_traits>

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

  CLinkedList() = default;
  ~CLinkedList() { freeAll(); }
  CLinkedList(const CLinkedList&) = delete;
  CLinkedList& operator=(const CLinkedList&) = delete;

  /* Appends a copy of element; 0, or 102 when no node could be had (the list
     is then unchanged and the element dropped). */
  int addTail(const T& element) {
    Node* node = new (std::nothrow) Node{element, nullptr, nullptr};
    if (node == nullptr) return LL_RC_NO_MEMORY;
    m_count++;
    if (m_pTail == nullptr) {
      m_pHead = m_pTail = node;
    } else {
      node->pPrevious = m_pTail;
      m_pTail->pNext = node;
      m_pTail = node;
    }
    return 0;
  }

  T* getFirst() const { return elementOf(m_pHead); }
  T* getLast() const { return elementOf(m_pTail); }
  T* getNext(T* pData) const { return pData ? elementOf(nodeOf(pData)->pNext) : nullptr; }
  T* getPrevious(T* pData) const { return pData ? elementOf(nodeOf(pData)->pPrevious) : nullptr; }
  int getCount() const { return m_count; }

  /* Unlinks and releases pData's node; returns the element that followed it. */
  T* remove(T* pData) {
    T* next = getNext(pData);
    if (pData == nullptr) return next;
    Node* node = nodeOf(pData);
    if (node->pPrevious) node->pPrevious->pNext = node->pNext;
    else m_pHead = node->pNext;
    if (node->pNext) node->pNext->pPrevious = node->pPrevious;
    else m_pTail = node->pPrevious;
    release(node);
    m_count--;
    return next;
  }

  /* Releases every node from the head on; always 0. */
  int freeAll() {
    while (m_pHead != nullptr) {
      Node* old = m_pHead;
      m_pHead = old->pNext;
      release(old);
    }
    m_pTail = nullptr;
    m_count = 0;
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

#endif
