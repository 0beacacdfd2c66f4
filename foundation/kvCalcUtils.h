// What compiled calculator expressions call: the evaluation stack (its top kept apart), the
// function object every callable name derives from, the built-in mathematical functions and
// the global registry in which names are found.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/SysObj.h"
#include "foundation/kvByteString.h"
#include "foundation/kvFloatTypes.h"

namespace app {

using TCalcFloatArray = std::vector<double>;

struct TCalcStack {
  TCalcFloatArray Items;  // every value below the top; capacity 8, then doubling
  int32_t Count = 0;      // the top included
  double Top = 0;

  void Push(double V);
  double Pop();
  TFloatPoint PopPoint();
};

class TCalcFunc : public TRefObject {
  using inherited = TRefObject;

public:
  TByteString Name;
  int32_t ArgCount = 0;
  bool Foldable = false;

  TCalcFunc(std::u16string_view AName, int32_t AArgCount, bool AFoldable);
  // Consumes ArgCount values (the last argument on top) and leaves the result as the top.
  virtual void Calc(TCalcStack& Stack) = 0;
  // Given the trailing constant arguments (the last on top), may answer a replacement that
  // takes fewer arguments.
  virtual bool Specialize(TCalcStack& Stack, RefPtr<TCalcFunc>& Func);
};

class TMathFunc : public TCalcFunc {
  using inherited = TCalcFunc;

public:
  using TCalcFunc::TCalcFunc;
  TMathFunc* NextInRegistry = nullptr;
};

class TMathConst : public TMathFunc {
  using inherited = TMathFunc;

public:
  double Value = 0;
  TMathConst(std::u16string_view AName, double AValue);
  void Calc(TCalcStack& Stack) override;
};

class TMathWrapper0 : public TMathFunc {
  using inherited = TMathFunc;

public:
  double (*Fn)() = nullptr;
  TMathWrapper0(std::u16string_view AName, double (*AFn)(), bool AFoldable);
  void Calc(TCalcStack& Stack) override;
};

class TMathWrapper1 : public TMathFunc {
  using inherited = TMathFunc;

public:
  double (*Fn)(double) = nullptr;
  TMathWrapper1(std::u16string_view AName, double (*AFn)(double), bool AFoldable);
  void Calc(TCalcStack& Stack) override;
};

class TMathWrapper1Ext : public TMathWrapper1 {
  using inherited = TMathWrapper1;

public:
  using TMathWrapper1::TMathWrapper1;
};

class TMathWrapper2 : public TMathFunc {
  using inherited = TMathFunc;

public:
  double (*Fn)(double, double) = nullptr;
  TMathWrapper2(std::u16string_view AName, double (*AFn)(double, double), bool AFoldable);
  void Calc(TCalcStack& Stack) override;
};

class TMathWrapper2Ext : public TMathWrapper2 {
  using inherited = TMathWrapper2;

public:
  using TMathWrapper2::TMathWrapper2;
};

class TMathWrapper3 : public TMathFunc {
  using inherited = TMathFunc;

public:
  double (*Fn)(double, double, double) = nullptr;
  TMathWrapper3(std::u16string_view AName, double (*AFn)(double, double, double), bool AFoldable);
  void Calc(TCalcStack& Stack) override;
};

class TPowerOptFunc : public TMathFunc {
  using inherited = TMathFunc;

public:
  explicit TPowerOptFunc(std::u16string_view AName);
  void Calc(TCalcStack& Stack) override;
  bool Specialize(TCalcStack& Stack, RefPtr<TCalcFunc>& Func) override;
};

// The power rule of the calculator: repeated squaring for integral exponents.
double CalcPower(double A, double B);

RefPtr<TCalcFunc> NewCalcConst(double V);
RefPtr<TCalcFunc> FindCalcFunc(std::u16string_view Name);
RefPtr<TCalcFunc> FindCalcFuncBytes(const TByteString& Bytes, int32_t Start, int32_t Count);
// The registry takes over the reference.
void RegisterCalcFunc(RefPtr<TMathFunc> Func);

void Initialize_kvCalcUtils();
void Finalize_kvCalcUtils();

}  // namespace app
