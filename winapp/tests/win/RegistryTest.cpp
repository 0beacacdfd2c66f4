// The registry object under Wine, in a test key of the current user: string values of one
// character, empty defaults, values without a terminator or of odd size, key names longer than
// the first buffer, enumeration, and reads after a failed open.
#include "winapp/win/winRegistry2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace app {
namespace registry_test {

// Drives the registry object against a scratch key of the current user and checks what it reads,
// enumerates and deletes. The fixture recreates that key empty before each test, keeps it open
// with full access in Reg and removes the parent tree afterwards, so tests share a key but no
// contents. Put stores raw bytes of an exact size, which lets a test write data that a normal
// string write would not. Two helpers replace the system's part: a subclass that counts queries
// and a name source that reports its buffer as too small.
const std::u16string TestKey = u"Software\\QorPlayerTests\\Registry";

class TSpyRegistry : public TRegistry {
public:
  int32_t Queries = 0;
  bool QueryValue(HKEY AKey, const std::u16string& Name, uint32_t* Type, void* Data, uint32_t& DataSize) override {
    // Counted before forwarding, so a query for a missing value counts as well; the failed-open
    // test relies on that.
    ++Queries;
    return TRegistry::QueryValue(AKey, Name, Type, Data, DataSize);
  }
};

class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_winRegistry2();
    ASSERT_NE(CreateRegistry, nullptr);
    Reg = CreateRegistry();
    // Clears what an interrupted run may have left. The result is ignored because the key is
    // normally absent.
    RegDeleteTreeW(HKEY_CURRENT_USER, AsWide(TestKey));
    HKEY K = nullptr;
    ASSERT_TRUE(Reg->CreateKeyEx(HKEY_CURRENT_USER, TestKey, KEY_ALL_ACCESS, K));
    Reg->CloseKeyHandle(K);
    ASSERT_TRUE(Reg->OpenKey(HKEY_CURRENT_USER, TestKey, ra_Full));
  }
  void TearDown() override {
    Reg.Reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QorPlayerTests");
  }
  // Size is in bytes and is stored as given, with or without a terminator. A failed ASSERT here
  // leaves only Put, so the calling test still goes on.
  void Put(const std::u16string& Name, const void* Data, uint32_t Size, uint32_t Type = REG_SZ) {
    ASSERT_TRUE(Reg->SetValue(Reg->Key, Name, Type, Data, Size));
  }
  RefPtr<TRegistry> Reg;
};

TEST_F(RegistryTest, AOneCharacterValueReadsBackAsThatCharacter) {
  Put(u"one", L"X", 4);
  EXPECT_EQ(Reg->GetValueSize(u"one"), 4);
  std::u16string V;
  EXPECT_TRUE(Reg->TryReadString(u"one", V));
  EXPECT_EQ(V, u"X");
  EXPECT_EQ(Reg->ReadString(u"one", u"default"), u"X");
  EXPECT_EQ(Reg->ReadString(u"missing", u"default"), u"default");
  EXPECT_EQ(Reg->GetValueSize(u"missing"), -1);
}

TEST_F(RegistryTest, AnEmptyDefaultValueReadsAsEmptyAndTrue) {
  Put(u"", L"", 2);
  std::u16string V = u"x";
  EXPECT_TRUE(Reg->TryReadString(u"", V));
  EXPECT_EQ(V, u"");
  Put(u"nothing", nullptr, 0, REG_BINARY);
  EXPECT_TRUE(Reg->TryReadString(u"nothing", V));
  EXPECT_EQ(V, u"");
}

TEST_F(RegistryTest, ValuesWithoutTerminatorOrOfOddSizeKeepTheirText) {
  Put(u"bare", L"AB", 4);
  EXPECT_EQ(Reg->ReadString(u"bare", u""), u"AB");
  // Five bytes are two whole UTF-16 units and half of a third, so "AB" is read and the stray 'C'
  // is dropped.
  const uint8_t Odd[5] = {'A', 0, 'B', 0, 'C'};
  Put(u"odd", Odd, 5, REG_BINARY);
  EXPECT_EQ(Reg->ReadString(u"odd", u""), u"AB");
  // 13 characters and the terminator, two bytes each: 28.
  Put(u"long", L"a longer text", 28);
  EXPECT_EQ(Reg->ReadString(u"long", u""), u"a longer text");
}

TEST_F(RegistryTest, AReadAfterAFailedOpenAsksTheSystemNothing) {
  RefPtr<TSpyRegistry> Spy = New<TSpyRegistry>();
  EXPECT_FALSE(Spy->OpenKey(HKEY_CURRENT_USER, u"Software\\QorPlayerTests\\No Such Key", ra_Read));
  EXPECT_FALSE(Spy->Opened);
  EXPECT_EQ(Spy->ReadString(u"x", u"default"), u"default");
  EXPECT_EQ(Spy->Queries, 0);
  EXPECT_TRUE(Spy->OpenKey(HKEY_CURRENT_USER, TestKey, ra_Read));
  Spy->ReadString(u"x", u"default");
  EXPECT_EQ(Spy->Queries, 1);
}

// A name the system reports longer than the buffer, with or without telling its length.
struct TLongNameEnum {
  std::u16string Stored;
  bool TellsLength = true;
  std::vector<DWORD> Buffers;
  LONG Read(wchar_t* Buffer, DWORD& Length) {
    Buffers.push_back(Length);
    // The terminator needs a place too: 300 characters fit only from a Length of 301. When
    // refused, Length becomes 300 or stays as it was, depending on TellsLength.
    if (Length <= Stored.size()) {
      if (TellsLength) Length = DWORD(Stored.size());
      return ERROR_MORE_DATA;
    }
    std::copy(Stored.begin(), Stored.end(), Buffer);
    Buffer[Stored.size()] = 0;
    Length = DWORD(Stored.size());
    return ERROR_SUCCESS;
  }
};

TEST_F(RegistryTest, AKeyNameLongerThanTheFirstBufferEnumeratesWhole) {
  for (const bool Tells : {true, false}) {
    TLongNameEnum E{std::u16string(300, u'k'), Tells, {}};
    std::u16string Name;
    ASSERT_TRUE(ReadKeyName(BindMethod<&TLongNameEnum::Read>(&E), Name));
    EXPECT_EQ(Name, E.Stored);
    // Told 300, the second try offers 300 + 1; told nothing, it jumps to 16384. Either way two
    // calls are enough.
    EXPECT_EQ(E.Buffers, (std::vector<DWORD>{260, Tells ? 301u : 16384u}));
  }
  // Real keys: the system keeps names of up to 255 characters (Wine one more).
  const std::u16string Long(256, u'k');
  HKEY Sub = nullptr;
  ASSERT_TRUE(Reg->CreateKeyEx(Reg->Key, Long, KEY_ALL_ACCESS, Sub));
  Reg->CloseKeyHandle(Sub);
  ASSERT_TRUE(Reg->CreateKeyEx(Reg->Key, u"short", KEY_ALL_ACCESS, Sub));
  Reg->CloseKeyHandle(Sub);
  std::vector<std::u16string> Names;
  std::u16string Name;
  for (int32_t I = 0; Reg->EnumKeyName(Reg->Key, I, Name); ++I) Names.push_back(Name);
  ASSERT_EQ(Names.size(), 2u);
  EXPECT_TRUE((Names[0] == Long && Names[1] == u"short") || (Names[1] == Long && Names[0] == u"short"));
  EXPECT_FALSE(Reg->EnumKeyName(Reg->Key, 2, Name));
  EXPECT_EQ(Name, u"");
  EXPECT_TRUE(Reg->DeleteKey(Reg->Key, Long));
  EXPECT_FALSE(Reg->DeleteKey(Reg->Key, Long));
}

TEST_F(RegistryTest, ValuesEnumerateAndGo) {
  const uint32_t Number = 42;
  Put(u"number", &Number, 4, REG_DWORD);
  char16_t Name[64];
  uint32_t NameLength = 64, Type = 0, Size = 4;
  uint32_t Data = 0;
  // NameLength goes in as the buffer's capacity in characters and comes back as the name's length,
  // 6 here.
  ASSERT_TRUE(Reg->EnumValue(Reg->Key, 0, Name, NameLength, Type, Size, &Data));
  EXPECT_EQ(std::u16string(Name, NameLength), u"number");
  EXPECT_EQ(Type, uint32_t(REG_DWORD));
  EXPECT_EQ(Data, 42u);
  uint32_t QType = 0, QData = 0, QSize = 4;
  EXPECT_TRUE(Reg->QueryValue(Reg->Key, u"number", &QType, &QData, QSize));
  EXPECT_EQ(QData, 42u);
  EXPECT_TRUE(Reg->SetValueData(Reg->Key, u"number", REG_DWORD, &Number, 0, 4));
  EXPECT_TRUE(Reg->DeleteValue(Reg->Key, u"number"));
  EXPECT_EQ(Reg->GetValueSize(u"number"), -1);
  Reg->CloseKey();
  EXPECT_FALSE(Reg->Opened);
  EXPECT_EQ(Reg->GetValueSize(u"number"), -1);
}

}  // namespace registry_test
}  // namespace app
