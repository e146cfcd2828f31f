#pragma once
// CStartDeclaration: where a content handler's FindStart can answer, as start
// signatures (plugin/start_signature.h). It is not an operation of
// CContentHandler: the engine calls the handler only through the designed
// operations, and a handler of this project's kit announces its declaration
// to the engine with CZorvanta::SetStartDeclaration. A handler that announced
// none is asked at every block.

#include "plugin/start_signature.h"

class CStartDeclaration {
 public:
  // The conditions on a block's first bytes of which at least one holds
  // wherever FindStart can answer found, log or remember anything. Writes up
  // to capacity of them into list (list may be null when capacity is 0) and
  // returns how many there are; 0 declares nothing, and FindStart is then
  // asked at every block. The scan asks once, when it starts; the
  // declaration holds for that scan with the handler's settings then.
  virtual int GetStartSignatures(CStartSignature* list, int capacity) = 0;

 protected:
  // Never deleted through this interface: it belongs to its handler.
  ~CStartDeclaration() = default;
};
