// Dynamic buffers on a real device: their Direct3D sizes, typed setters and what they refuse.
#include "render3d/tests/win/D3DTestSupport.h"

#include <cstring>

namespace app::d3d_test {

// Checks the dynamic buffer classes against a real device, comparing the sizes Direct3D reports
// and the bytes found in mapped memory. A buffer is laid out from a list of parameter types, then
// goes through Map, typed setters and Unmap; the setters write nothing unless the buffer is
// mapped. Column and index setters report a refusal by returning how many items they wrote, while
// the constant buffer's setters throw.
class BuffersTest : public D3DTest {
protected:
  void SetUp() override { MakeOffscreen(16, 16); }
  TDXDevice* Dev() { return Renderer->DXDevice.Get(); }
  static TDXParamsList List(std::initializer_list<TDXParamType> Types) {
    TDXParamsList L;
    BuildParamsList(L, std::span(Types.begin(), Types.size()));
    return L;
  }
  // Asks Direct3D for the size, so rounding done when the buffer was created shows up here.
  static UINT Width(TDXBuffer* B) {
    D3D11_BUFFER_DESC D;
    B->Buffer->GetDesc(&D);
    return D.ByteWidth;
  }
};

TEST_F(BuffersTest, ConstantBuffersAreMadeInSteps64BytesWide) {
  RefPtr<TDXConstantBuffer> A = New<TDXConstantBuffer>(Dev(), List({dxpt_Float, dxpt_Vector4}));
  ASSERT_TRUE(A->Valid);
  // Parameters are packed without padding, and one extra offset at the end holds the total: a
  // float at 0, a float4 at 4, the end at 20. Those 20 bytes round up to 64.
  EXPECT_EQ(A->Params.Offsets, (std::vector<int32_t>{0, 4, 20}));
  EXPECT_EQ(Width(A), 64u);
  RefPtr<TDXConstantBuffer> M = New<TDXConstantBuffer>(Dev(), List({dxpt_Matrix}));
  EXPECT_EQ(Width(M), 64u);
  RefPtr<TDXConstantBuffer> B = New<TDXConstantBuffer>(Dev(), List({dxpt_Matrix, dxpt_Float}));  // 68 bytes
  EXPECT_EQ(Width(B), 128u);
  TDXParamsList L65;
  const TDXParamType T65[] = {dxpt_Matrix, dxpt_Word};  // 66 bytes
  BuildParamsList(L65, T65);
  RefPtr<TDXConstantBuffer> C = New<TDXConstantBuffer>(Dev(), L65);
  EXPECT_EQ(Width(C), 128u);
  RefPtr<TDXVertexList> V = New<TDXVertexList>(Dev(), List({dxpt_Vector4, dxpt_Vector2}), 3);
  EXPECT_EQ(Width(V), 72u);  // vertex buffers are exactly their elements
}

TEST_F(BuffersTest, ABufferOfNothingIsInvalid) {
  ComPtr<ID3D11Buffer> B;
  // A zero size and a null device both give result 1 and leave the output pointer empty.
  EXPECT_EQ(CreateDynamicBuffer(Dev()->Device.Get(), BindVertexBuffer, 0, B), 1);
  EXPECT_EQ(CreateDynamicBuffer(nullptr, BindVertexBuffer, 16, B), 1);
  EXPECT_FALSE(B);
  RefPtr<TDXVertexList> Empty = New<TDXVertexList>(Dev(), List({}), 4);
  EXPECT_FALSE(Empty->Valid);
  EXPECT_FALSE(Empty->Map());
  EXPECT_FALSE(Empty->Bind());
  RefPtr<TDXVertexList> NoDevice = New<TDXVertexList>(nullptr, List({dxpt_Vector4}), 4);
  EXPECT_FALSE(NoDevice->Valid);
}

TEST_F(BuffersTest, VertexColumnsStopAtTheLastElement) {
  RefPtr<TDXVertexList> V = New<TDXVertexList>(Dev(), List({dxpt_Vector4, dxpt_Float}), 0);
  EXPECT_EQ(V->ElementCount, 1);  // at least one element
  RefPtr<TDXVertexList> W = New<TDXVertexList>(Dev(), List({dxpt_Float, dxpt_Vector4}), 10);
  const TFloat4 Values[5] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}};
  EXPECT_EQ(W->SetVector4Column(0, 1, Values, 5), 0);  // not mapped
  ASSERT_TRUE(W->Map());
  EXPECT_FALSE(W->Map());  // already mapped
  // Elements 8 and 9 are the last of the ten, so two of the five values are written and the rest
  // dropped.
  EXPECT_EQ(W->SetVector4Column(8, 1, Values, 5), 2);
  EXPECT_EQ(W->SetVector4Column(0, 0, Values, 5), 0);  // not a float4 parameter
  EXPECT_EQ(W->SetVector4Column(0, 2, Values, 5), 0);  // no such parameter
  float Got[4];
  // An element takes 20 bytes, a float and then the float4 at offset 4. Element 9 received the
  // second value, 5 to 8. The copy has to come before Unmap, which ends access to the memory.
  std::memcpy(Got, W->Mapped + 9 * 20 + 4, 16);
  EXPECT_EQ(Got[0], 5);
  EXPECT_EQ(Got[3], 8);
  EXPECT_TRUE(W->Unmap());
  EXPECT_FALSE(W->Unmap());
}

TEST_F(BuffersTest, SettersCheckTheParameterType) {
  RefPtr<TDXConstantBuffer> B = New<TDXConstantBuffer>(Dev(), List({dxpt_Vector2, dxpt_Matrix, dxpt_Float}));
  TMatrix4 M;
  try {
    B->SetMatrix(1, M, false);  // not mapped
    ADD_FAILURE();
  } catch (const EAssertionFailed& E) {
    EXPECT_NE(std::string(E.what()).find("TDXConstantBuffer.SetMatrix: Invalid Parameters"), std::string::npos);
    EXPECT_NE(std::string(E.what()).find("DX11Buffers.cpp"), std::string::npos);
  }
  ASSERT_TRUE(B->Map());
  // Parameter 0 is a float2, parameter 1 a matrix, and 3 is past the last index, 2; each call
  // throws even though the buffer is mapped.
  EXPECT_THROW(B->SetFloat(0, 1), EAssertionFailed);
  EXPECT_THROW(B->SetVector2(1, {}), EAssertionFailed);
  EXPECT_THROW(B->SetFloat(3, 1), EAssertionFailed);
  M.M[0][1] = 7;
  B->SetMatrix(1, M, true);
  float Got[16];
  // The float2 in front takes 8 bytes, so the matrix starts at 8.
  std::memcpy(Got, B->Mapped + 8, 64);
  EXPECT_EQ(Got[4], 7);  // transposed: row 1, column 0
  B->SetFloat(2, 2.5f);
  B->SetVector2(0, {1, 2});
  EXPECT_TRUE(B->Unmap());
}

TEST_F(BuffersTest, IndexListsHoldWords) {
  RefPtr<TDXIndexList> L = New<TDXIndexList>(Dev(), 4);
  EXPECT_EQ(L->Params.Size, 2);
  const uint16_t I[] = {7, 8, 9, 10, 11};
  EXPECT_EQ(L->SetIndices(0, I, 5), 0);  // not mapped
  ASSERT_TRUE(L->Map());
  // Four indices fit, so a write starting at 2 has room for two, and one starting at 5 has none.
  EXPECT_EQ(L->SetIndices(2, I, 5), 2);
  EXPECT_EQ(L->SetIndices(5, I, 1), 0);
  uint16_t Got[2];
  // Index 2 starts at byte 4, as each index is two bytes wide.
  std::memcpy(Got, L->Mapped + 4, 4);
  EXPECT_EQ(Got[0], 7);
  EXPECT_EQ(Got[1], 8);
  EXPECT_TRUE(L->Unmap());
  EXPECT_TRUE(L->Bind());
}

}  // namespace app::d3d_test
