// JPEG front end over libjpeg (release-6b interface).
//
// Error handling: libjpeg reports fatal errors through error_exit, which must not return. A C++
// exception must not travel through libjpeg's C frames, so error_exit records the message code
// and longjmps back to the one small function that called into the library (the Jpeg* wrappers
// below). Those wrappers hold only trivially destructible locals, and every callback libjpeg
// calls (source manager, progress monitor) keeps no object with a destructor alive across a call
// that can reach error_exit; so the jump skips no C++ clean-up. The wrapper returns false and the
// C++ caller, back on ordinary ground, destroys the decompressor and raises the exception.
#include "imagefiles/kvJpegPas.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "foundation/BaseUtils.h"
#include "foundation/Clock.h"
#include "foundation/kxExceptions.h"
#include "foundation/kvBlockStream.h"
#include "foundation/kvStreamUtils.h"
#include "foundation/kxLog.h"
#include "imagefiles/kvjconsts.h"
#include "imaging/SysImage.h"
#include "imaging/kvPixelFormat.h"

namespace app {

constinit TJpegDefaults JpegDefaults{};

namespace {

// Working memory libjpeg may take for one picture: as much as a whole picture of the most pixels a
// decoder may hold, at four bytes a pixel (the buffer of every block's coefficients that a file of
// several scans is read into takes three bytes a pixel in 4:2:0, two in grey); beyond it the
// library fails with its own error.
long LibraryMemory() {
  return long(std::clamp<int64_t>(MaxWholePictureArea, 0, std::numeric_limits<long>::max() / 4) * 4);
}

struct TJpegErrorMgr {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  int Code;
  // Where the scan's data ended, watched while the rows of a single Huffman-coded scan are read
  // (its blocks are decoded as their rows are asked for): the row of blocks (iMCU row) the
  // library was decoding when the data ended, -1 while it goes on, and the warning that told.
  bool Watch;
  int32_t EndRow;
  int EndCode;
};

struct TJSourceMgr {
  jpeg_source_mgr Pub;
  TJStream* Stream;
  bool StartOfFile;
  JOCTET EndMarker[2];
};

// Where the data of each scan of a file of several scans ends, watched while the scans are read
// into the coefficient buffer (the library calls the progress monitor before it reads each row of
// blocks): a scan's data has ended once the library has come upon a marker within it (Huffman
// decoders stop taking data there, the arithmetic decoder goes on with zero bits), and it goes on
// past the rows the library was shown when the scan's last row is read without a marker met.
struct TScanWatch {
  bool On;
  int Scan;        // the scan being read
  bool Settled;    // whether its end, or its going on, is known
  int32_t EndRow;  // the lowest row of blocks at which a scan's data had ended, -1 for none
  bool GoesOn;     // a scan's data went on past the last row
};

struct TJpegProgress {
  jpeg_progress_mgr Pub;
  TJpegLoader* Loader;
  int32_t LastPercent;
  int64_t LastTime;  // 0 = no report yet
  int32_t LastScanLine;
  std::exception_ptr* Error;  // where an exception of the progress event waits
  TScanWatch Watch;
};

extern "C" {

void JpegErrorExit(j_common_ptr C) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  E->Code = C->err->msg_code;
  std::longjmp(E->Jump, 1);
}

// Where the data of a Huffman-coded scan ends. Once it has, the library gives every later block of
// the scan as empty (grey: "insufficient data") down to the bottom of the picture, unless restart
// processing finds the restart marker it expects and lets it pick up again. The entropy decoder
// warns JWRN_HIT_MARKER when a block needs bits that are not there, the next marker being in the
// way (the fake end marker at the end of the file, a real one, or garbage that reads as one):
// without restart intervals nothing more is decoded. With them, the decoder goes on at the next
// restart if the marker is a restart marker, or leads to one (restart processing looks past a
// marker below SOF0 for the next marker, through the rest of the file if need be); any other
// marker it leaves in the way for good.
//
// Arithmetic coding is not watched so: a marker is how its data ends by rule, and even the end of
// the file may come before the last blocks (the coder drops the zero bytes its data ends in, and
// a flat area can be a long run of them); the zero bits the library decodes after it are picture,
// and the rows they make are watched instead (ArithmeticRowsPastData).
bool StuckAt(int Marker) { return Marker >= 0xC0 && !(Marker >= JPEG_RST0 && Marker <= JPEG_RST0 + 7); }

// Whether a decoder that came upon Marker within a scan's data takes no more data from the scan:
// any marker without restart intervals; with them, one that restart processing stays stuck at.
bool DataEndsAt(const jpeg_decompress_struct& C, int Marker) {
  return Marker != 0 && (C.restart_interval == 0 || StuckAt(Marker));
}

// The first time only: restart processing comes back to the marker at every restart after.
void DataEnded(j_decompress_ptr C, int Code) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (E->EndRow >= 0) return;
  E->EndRow = int32_t(C->input_iMCU_row);
  E->EndCode = Code;
}

void JpegEmitMessage(j_common_ptr C, int Level) {
  if (Level >= 0 || C->is_decompressor == FALSE || C->err->msg_code != JWRN_HIT_MARKER) return;
  auto* D = reinterpret_cast<j_decompress_ptr>(C);
  if (!reinterpret_cast<TJpegErrorMgr*>(C->err)->Watch) return;
  if (D->restart_interval == 0 || StuckAt(D->unread_marker)) DataEnded(D, JWRN_HIT_MARKER);
}

boolean SourceResync(j_decompress_ptr C, int Desired) {
  const boolean Result = jpeg_resync_to_restart(C, Desired);
  if (reinterpret_cast<TJpegErrorMgr*>(C->err)->Watch && StuckAt(C->unread_marker)) DataEnded(C, JWRN_MUST_RESYNC);
  return Result;
}

void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char* Buffer) { Buffer[0] = 0; }
void JpegResetErrorMgr(j_common_ptr C) {
  C->err->num_warnings = 0;
  C->err->msg_code = 0;
}

void SourceInit(j_decompress_ptr C) { reinterpret_cast<TJSourceMgr*>(C->src)->StartOfFile = true; }

// The library reads the compressed bytes where the stream keeps them, all of them at once: no
// copy, and the entropy decoder stays on its fast path (which it leaves whenever fewer than a
// few kilobytes are at hand).
boolean SourceFill(j_decompress_ptr C) {
  auto* Src = reinterpret_cast<TJSourceMgr*>(C->src);
  TJStream* S = Src->Stream;
  const int32_t N = std::max(0, S->Size - S->Position);
  if (N == 0) {
    if (Src->StartOfFile) ERREXIT(C, JERR_INPUT_EMPTY);
    WARNMS(C, JWRN_JPEG_EOF);
    Src->EndMarker[0] = 0xFF;
    Src->EndMarker[1] = JPEG_EOI;
    Src->Pub.next_input_byte = Src->EndMarker;
    Src->Pub.bytes_in_buffer = 2;
  } else {
    Src->Pub.next_input_byte = S->Bytes() + S->Position;
    Src->Pub.bytes_in_buffer = size_t(N);
    S->SetPosition(S->Size);
  }
  Src->StartOfFile = false;
  return TRUE;
}

void SourceSkip(j_decompress_ptr C, long Count) {
  auto* Src = reinterpret_cast<TJSourceMgr*>(C->src);
  if (Count <= 0) return;
  while (Count > long(Src->Pub.bytes_in_buffer)) {
    Count -= long(Src->Pub.bytes_in_buffer);
    SourceFill(C);  // never returns FALSE; at the end it supplies the fake end marker
  }
  Src->Pub.next_input_byte += size_t(Count);
  Src->Pub.bytes_in_buffer -= size_t(Count);
}

void SourceTerm(j_decompress_ptr) {}

void JpegProgressMonitor(j_common_ptr C);

}  // extern "C"

// The wrappers: the only places that call into libjpeg, each with its own jump target.
bool JpegCreate(jpeg_decompress_struct* C) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  jpeg_CreateDecompress(C, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  return true;
}

bool JpegReadHeader(jpeg_decompress_struct* C) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  jpeg_read_header(C, TRUE);
  return true;
}

bool JpegHasMultipleScans(jpeg_decompress_struct* C, bool* Result) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  *Result = jpeg_has_multiple_scans(C) != FALSE;
  return true;
}

bool JpegCalcOutput(jpeg_decompress_struct* C) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  jpeg_calc_output_dimensions(C);
  return true;
}

bool JpegStartDecompress(jpeg_decompress_struct* C) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  jpeg_start_decompress(C);
  return true;
}

// Up to Count rows; Got tells how many the library gave (it stops at the end of its row group).
bool JpegReadScanlines(jpeg_decompress_struct* C, JSAMPROW* Rows, int32_t Count, int32_t* Got) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  *Got = int32_t(jpeg_read_scanlines(C, Rows, JDIMENSION(Count)));
  return true;
}

bool JpegConsumeInput(jpeg_decompress_struct* C, int* Result) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  *Result = jpeg_consume_input(C);
  return true;
}

bool JpegStartOutput(jpeg_decompress_struct* C, int Scan) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  jpeg_start_output(C, Scan);
  return true;
}

bool JpegFinishOutput(jpeg_decompress_struct* C) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  jpeg_finish_output(C);
  return true;
}

bool JpegFinishDecompress(jpeg_decompress_struct* C) {
  auto* E = reinterpret_cast<TJpegErrorMgr*>(C->err);
  if (setjmp(E->Jump)) return false;
  jpeg_finish_decompress(C);
  return true;
}

[[noreturn]] void RaiseJpegError(int Code) {
  std::u16string Text = kvjconsts::sJpegError;
  const size_t P = Text.find(u"%d");
  if (P == std::u16string::npos)
    Text += u" " + IntToStr(int32_t(Code));
  else
    Text.replace(P, 2, IntToStr(int32_t(Code)));
  if (Text.size() > 255) Text.resize(255);
  AssertionFailed(Text, __FILE__, __LINE__);
}

// One decompressor with its error manager and source; destroyed on every path.
struct TDecompressor {
  jpeg_decompress_struct Info{};
  TJpegErrorMgr Err{};
  TJSourceMgr Src{};
  TJpegProgress Progress{};
  std::exception_ptr ProgressError;
  bool Created = false;

  explicit TDecompressor(TJStream* Stream) {
    jpeg_std_error(&Err.Pub);
    Err.Pub.error_exit = JpegErrorExit;
    Err.Pub.emit_message = JpegEmitMessage;
    Err.Pub.output_message = JpegOutputMessage;
    Err.Pub.format_message = JpegFormatMessage;
    Err.Pub.reset_error_mgr = JpegResetErrorMgr;
    Err.Pub.jpeg_message_table = nullptr;
    Err.Pub.last_jpeg_message = 0;
    Err.Pub.trace_level = 0;
    Info.err = &Err.Pub;
    Err.EndRow = -1;
    Src.Stream = Stream;
    Src.Pub.init_source = SourceInit;
    Src.Pub.fill_input_buffer = SourceFill;
    Src.Pub.skip_input_data = SourceSkip;
    Src.Pub.resync_to_restart = SourceResync;
    Src.Pub.term_source = SourceTerm;
    Progress.Error = &ProgressError;
  }
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;
  ~TDecompressor() {
    if (Created) jpeg_destroy_decompress(&Info);
  }

  // Creates the library object and reads the header of the stream's bytes; Loader, when given,
  // hears of the decode's progress.
  void Start(TJpegLoader* Loader) {
    if (!JpegCreate(&Info)) Fail();
    Created = true;
    Info.mem->max_memory_to_use = LibraryMemory();
    Progress.Pub.progress_monitor = JpegProgressMonitor;
    Progress.Loader = Loader;
    Progress.Watch.EndRow = -1;
    Info.progress = &Progress.Pub;
    Src.Stream->SetPosition(0);
    Info.src = &Src.Pub;
    if (!JpegReadHeader(&Info)) Fail();
  }
  [[noreturn]] void Fail() { Refuse(Err.Code); }
  // Ends the decompressor with the library's error Code.
  [[noreturn]] void Refuse(int Code) {
    if (Created) jpeg_destroy_decompress(&Info);
    Created = false;
    RaiseJpegError(Code);
  }
  void Check(bool Ok) {
    if (!Ok) Fail();
    if (ProgressError) std::rethrow_exception(std::exchange(ProgressError, nullptr));
  }
};

void WatchScan(TScanWatch& W, const jpeg_decompress_struct& D) {
  if (!W.On) return;
  if (D.input_scan_number != W.Scan) {
    W.Scan = D.input_scan_number;
    W.Settled = false;
  }
  if (W.Settled) return;
  const int32_t Row = int32_t(D.input_iMCU_row);
  if (DataEndsAt(D, D.unread_marker)) {
    // The marker was met in the row before this one (the monitor is called between rows).
    W.Settled = true;
    W.EndRow = std::max({W.EndRow, Row - 1, 0});
  } else if (Row >= int32_t(D.total_iMCU_rows)) {
    W.Settled = true;
    W.GoesOn = true;
  }
}

extern "C" void JpegProgressMonitor(j_common_ptr C) {
  auto* P = reinterpret_cast<TJpegProgress*>(C->progress);
  if (P == nullptr || C->is_decompressor == FALSE) return;
  auto* D = reinterpret_cast<j_decompress_ptr>(C);
  WatchScan(P->Watch, *D);
  if (P->Loader == nullptr || *P->Error) return;
  try {
    const int64_t Now = GetClockMs();
    if (Now - P->LastTime < 500) return;
    const int64_t Before = P->LastTime;
    P->LastTime = Now;
    if (Before == 0) return;
    TRect R{0, P->LastScanLine, int32_t(D->output_width), int32_t(D->output_scanline)};
    if (int32_t(D->output_scanline) < P->LastScanLine) R.Bottom = int32_t(D->output_height);
    const double Total = P->Pub.total_passes > 0 ? P->Pub.total_passes : 1;
    const double Limit = P->Pub.pass_limit > 0 ? double(P->Pub.pass_limit) : 1.0;
    const int32_t Percent =
        int32_t(((double(P->Pub.pass_counter) / Limit) + P->Pub.completed_passes) * 100.0 / Total);
    if (Percent == P->LastPercent) return;
    P->LastPercent = Percent;
    P->LastScanLine = int32_t(D->output_scanline);
    if (P->Loader->OnProgress)
      P->Loader->OnProgress(P->Loader, 1, uint8_t(Percent), R.Bottom - R.Top > 3, R, std::u16string());
  } catch (...) {
    *P->Error = std::current_exception();
  }
}

}  // namespace

void TJPEGData::Dispose() {
  Stream.reset();
  inherited::Dispose();
}

TJpegLoader::TJpegLoader() {
  Grayscale = JpegDefaults.Grayscale;
  BestQuality = JpegDefaults.BestQuality;
  PixelFormat = JpegDefaults.PixelFormat;
  ProgressiveDisplay = JpegDefaults.ProgressiveDisplay;
  Scale = JpegDefaults.Scale;
  Smoothing = JpegDefaults.Smoothing;
  Data = New<TJPEGData>();
}

void TJpegLoader::Dispose() {
  Data.Reset();
  inherited::Dispose();
}

namespace {

// The memory of a stream that holds its whole content in one block (an inflated show entry, or a
// window onto one), at the stream's position 0, or null; Holder is the block's stream.
const uint8_t* StreamMemory(TStream* Stream, RefPtr<TStream>& Holder) {
  if (auto* B = dynamic_cast<TBlockStream*>(Stream)) {
    Holder = RefPtr<TStream>(B);
    return B->Memory();
  }
  if (auto* P = dynamic_cast<TPartialStream*>(Stream))
    if (auto* B = dynamic_cast<TBlockStream*>(P->Source))
      if (P->Offset >= 0 && P->Offset + P->Size <= B->GetSize()) {
        Holder = RefPtr<TStream>(B);
        return B->Memory() + P->Offset;
      }
  return nullptr;
}

}  // namespace

void TJpegLoader::LoadFromStream(TStream* Stream, int64_t MaxBytes) {
  const int64_t Left = Stream->GetSize() - Stream->GetPosition();
  const int64_t Count = std::max<int64_t>(0, std::min({MaxBytes, Left, int64_t(INT32_MAX)}));
  Data = New<TJPEGData>();
  TJStream& J = *Data->Stream;
  int32_t Got = 0;
  if (Count > 0) {
    RefPtr<TStream> Holder;
    if (const uint8_t* Memory = StreamMemory(Stream, Holder)) {
      // The file lies in memory already: the decoder reads it there, the block kept alive.
      J.Borrow(std::move(Holder), Memory + Stream->GetPosition(), int32_t(Count));
      Stream->SetPosition(Stream->GetPosition() + Count);
      Got = int32_t(Count);
    } else {
      if (!J.SetSize(int32_t(Count))) throw std::bad_alloc();
      Got = Stream->ReadData(J.Block(), int32_t(Count));
      J.SetSize(std::max(Got, 0));
    }
  }
  if (Got < 1) return;
  TDecompressor D(&J);
  D.Start(nullptr);
  Data->Width = int32_t(D.Info.image_width);
  Data->Height = int32_t(D.Info.image_height);
  const J_COLOR_SPACE CS = D.Info.jpeg_color_space;
  Data->Unsupported = CS == JCS_CMYK || CS == JCS_YCCK || CS == JCS_UNKNOWN;
}

TBitmapSize TJpegLoader::GetImageSize() const { return {Data->Width, Data->Height}; }

namespace {

// Rows into a bitmap of the output's size.
class TBitmapRowSink : public TJpegRowSink {
public:
  RefPtr<TDirectBitmap> Bmp;

  void Begin(int32_t Width, int32_t Height, int32_t BytesPerPixel) override {
    Bmp = New<TDirectBitmap>(Width, Height, BytesPerPixel == 1 ? PixelFormatY8 : PixelFormatR8G8B8);
  }
  uint8_t* Row(int32_t Y) override { return Bmp->Rows8(Y); }
  void Written(int32_t, int32_t) override {}
  void Repeat(int32_t Y, int32_t Period) override {
    const size_t Bytes = size_t(Bmp->RowBytes());
    for (int32_t R = Y; R < Bmp->Height; ++R) std::memcpy(Bmp->Rows8(R), Bmp->Rows8(R - Period), Bytes);
  }
};

}  // namespace

RefPtr<TDirectBitmap> TJpegLoader::Decode(int32_t ScaleExponent) {
  TBitmapRowSink Sink;
  Run(ScaleExponent, Sink, true);
  return std::move(Sink.Bmp);
}

void TJpegLoader::DecodeRows(int32_t ScaleExponent, TJpegRowSink& Sink) { Run(ScaleExponent, Sink, false); }

namespace {

// Rows of blocks (iMCU rows) below the last one a file's data reaches, after which every row the
// library makes is its picture of no data: colour upsampling takes a row of samples from the next
// row of blocks, and the block smoothing of a progressive file mixes into each block the two rows
// of blocks above and below it.
int32_t NoDataMargin(bool Multi) { return Multi ? 4 : 2; }

// The rows of blocks (iMCU rows) that Bytes bytes of Huffman-coded data (what follows the header)
// can reach. A block that a scan changes takes a code of at least one bit: once a Huffman decoder's
// data has ended it leaves every later block of its scan as it is (all zero, or untouched by a
// refinement), but for the blocks of the group it was decoding then, which it takes from zero
// bits, and it picks up again only at a restart marker of two bytes. A scan runs along rows of
// blocks from the top, at most a component's width in blocks to a row. So below these rows every
// block is zero in any decode, and the picture there is the library's picture of no data.
int64_t HuffmanDataRows(const jpeg_decompress_struct& C, int64_t Bytes) {
  const int64_t Segments = Bytes / 2 + 1;
  int64_t Rows = 0;
  for (int I = 0; I < C.num_components; ++I) {
    const jpeg_component_info& K = C.comp_info[I];
    const int64_t Blocks = 8 * Bytes + Segments * K.h_samp_factor * K.v_samp_factor;
    const int64_t Wide = std::max<int64_t>(1, K.width_in_blocks), High = std::max(1, K.v_samp_factor);
    Rows = std::max(Rows, ((Blocks + Wide - 1) / Wide + High - 1) / High);
  }
  return Rows;
}

// Shows the library only the top Rows rows of blocks of the picture, once its header is read: the
// sizes it derived from the picture's height are made again as it makes them. False when the
// picture has no more rows than that.
bool ShowTopRows(jpeg_decompress_struct& C, int64_t Rows) {
  if (Rows >= int64_t(C.total_iMCU_rows)) return false;
  C.total_iMCU_rows = JDIMENSION(Rows);
  C.image_height = JDIMENSION(Rows * C.max_v_samp_factor * DCTSIZE);
  for (int I = 0; I < C.num_components; ++I) {
    jpeg_component_info& K = C.comp_info[I];
    K.height_in_blocks = JDIMENSION(Rows * K.v_samp_factor);
    K.downsampled_height = JDIMENSION(Rows * K.v_samp_factor * DCTSIZE);
  }
  return true;
}

// The bytes of the file that follow its header (the source hands the library the whole file at
// its first request).
int64_t BytesAfterHeader(const jpeg_decompress_struct& C, const TJStream& S) {
  return int64_t(C.src->bytes_in_buffer) + std::max(0, S.Size - S.Position);
}

// The arithmetic decoder does not stop where its data ends: it goes on with zero bits, which an
// encoder may leave out at the end of its data (a flat area can be a long run of them), so a few
// bytes may make any number of rows. Once the data has ended, the library is taken on until its
// rows settle (each the same as the one Period rows above, for two rows of blocks), but no
// further than as many rows of blocks again as the data reached, and at least this many.
constexpr int32_t ArithmeticRunOn = 2;

int64_t ArithmeticRowsPastData(int64_t EndRow) { return std::max<int64_t>(EndRow, ArithmeticRunOn); }

// Nor does arithmetic-coded data have a least cost a block: once the decoder's statistics have
// settled, a flat block takes a small part of a bit, so a few bytes (a run of zero bytes, say)
// may go on through any number of rows before a marker ends them, and no look at the data tells
// a flat picture that goes on from one that is cut. Its data is taken to reach no further than
// so many blocks a byte (of every component); below, the rows are the last ones made (a flat area
// repeats as it is), and the decode costs what the data holds. A photograph takes a byte or more
// a block. A single scan is decoded row by row, and a smooth picture coded whole in one may take
// some 250 blocks a byte (a shallow gradient of 4000 x 3000). A file of several scans is read
// whole into the library's buffer of 128 bytes a block first, each block once a scan; the
// refinement of the DC coefficients that encoders write takes a bit a block (a flat picture:
// some 8 blocks a byte), so such a file is taken to reach twice that.
constexpr int64_t ArithmeticBlocksPerByte = 256;
constexpr int64_t ArithmeticBlocksPerByteOfScans = 16;

int64_t ArithmeticDataRows(const jpeg_decompress_struct& C, int64_t Bytes, bool Multi) {
  int64_t RowBlocks = 0;
  for (int I = 0; I < C.num_components; ++I)
    RowBlocks += int64_t(C.comp_info[I].width_in_blocks) * C.comp_info[I].v_samp_factor;
  RowBlocks = std::max<int64_t>(RowBlocks, 1);
  const int64_t Blocks = Bytes * (Multi ? ArithmeticBlocksPerByteOfScans : ArithmeticBlocksPerByte);
  return std::max<int64_t>(1, (Blocks + RowBlocks - 1) / RowBlocks);
}

// The rows of blocks (iMCU rows) that Bytes bytes of data reach, at most the picture's; Multi: of
// a file of several scans.
int64_t DataRows(const jpeg_decompress_struct& C, int64_t Bytes, bool Multi) {
  const int64_t Rows = C.arith_code ? ArithmeticDataRows(C, Bytes, Multi) : HuffmanDataRows(C, Bytes);
  return std::min<int64_t>(Rows, C.total_iMCU_rows);
}

// Reads every scan of a file of several scans with the top Rows rows of blocks shown: the row of
// blocks by which every scan's data had ended, or -1 when some scan's data went on past them.
int32_t ScanDataEnd(TJStream* Stream, int64_t Rows) {
  TDecompressor P(Stream);
  P.Start(nullptr);
  ShowTopRows(P.Info, Rows);
  P.Progress.Watch.On = true;
  P.Check(JpegStartDecompress(&P.Info));
  if (P.Progress.Watch.GoesOn) return -1;
  int32_t End = std::max(P.Progress.Watch.EndRow, 0);
  if (!P.Info.arith_code) {
    // A Huffman decoder has read up to 57 bits ahead when it comes upon the marker, and decodes
    // the block group it is in from zero bits: some blocks more, at least a group a row.
    const int64_t Groups = (int64_t(P.Info.image_width) + 8 * P.Info.max_h_samp_factor - 1) /
                           (8 * P.Info.max_h_samp_factor);
    End += int32_t((57 + 10 + Groups - 1) / Groups);
  }
  return End;
}

// How much of a file of several scans the library is shown. Such a file is read whole into a
// buffer of every block's coefficients before its first row is made, so the rows its data cannot
// reach are left out of it. EndRow is the row of blocks by which the data has ended (-1 when it
// may go on to the bottom), Rows the rows of blocks the library is shown (0: all).
struct TScanPlan {
  int32_t EndRow = -1;
  int64_t Rows = 0;
};

// The blocks of the whole picture, of every component.
int64_t PictureBlocks(const jpeg_decompress_struct& C) {
  int64_t Blocks = 0;
  for (int I = 0; I < C.num_components; ++I)
    Blocks += int64_t(C.comp_info[I].width_in_blocks) * C.comp_info[I].height_in_blocks;
  return Blocks;
}

// The row of blocks by which the data of every scan of a file of several scans has ended, or -1
// when it may go on to the bottom (to DataRows). A file with less than a byte for each block of
// its picture (a photograph takes several) is read with a few rows of blocks shown, then four
// times as many while a scan's data goes on past them, but never more than a quarter of what it
// may reach: looking costs less than a third of reading it whole.
int32_t ScanDataEndRow(jpeg_decompress_struct& C, TJStream* Stream) {
  const int64_t Bytes = BytesAfterHeader(C, *Stream);
  if (Bytes >= PictureBlocks(C)) return -1;
  const int64_t Limit = DataRows(C, Bytes, true);
  for (int64_t Rows = 2; Rows * 4 <= Limit; Rows *= 4)
    if (const int32_t End = ScanDataEnd(Stream, Rows); End >= 0) return End;
  return -1;
}

// What the library is shown of a file of several scans whose data ends at row of blocks End (-1:
// it may go on): no data reaches past DataRows, and arithmetic-coded data is taken on past its
// end (ArithmeticRowsPastData).
TScanPlan PlanScans(jpeg_decompress_struct& C, TJStream* Stream, int32_t End, int32_t BlockRows, int32_t Period) {
  const int64_t Total = C.total_iMCU_rows;
  const int64_t Margin = NoDataMargin(true) + (Period + BlockRows - 1) / BlockRows;
  const bool Arithmetic = C.arith_code != FALSE;
  const int64_t Reach = DataRows(C, BytesAfterHeader(C, *Stream), true);
  const TScanPlan Whole = Reach + Margin < Total ? TScanPlan{int32_t(Reach), Reach + Margin} : TScanPlan{};
  if (End < 0 || End >= Reach) return Whole;
  const int64_t Shown = End + Margin + (Arithmetic ? ArithmeticRowsPastData(End) : 0);
  return Shown < Total ? TScanPlan{End, Shown} : Whole;
}

}  // namespace

void TJpegLoader::Run(int32_t ScaleExponent, TJpegRowSink& Sink, bool AllowBuffered) {
  ColorCount = 0;
  RowsDecoded = 0;
  const int32_t SavedScale = Scale;
  Scale = ScaleExponent;
  bool Started = false;
  ScopeExit Ending([&] {
    Scale = SavedScale;
    if (!Started || !OnProgress) return;
    try {
      OnProgress(this, 2, 100, false, TRect{}, std::u16string());
    } catch (...) {
      // An error already on its way out wins over one of the progress event.
      if (std::uncaught_exceptions() == 0) throw;
    }
  });

  TDecompressor D(Data->Stream.get());
  D.Start(this);
  jpeg_decompress_struct& C = D.Info;
  C.scale_num = 1;
  C.scale_denom = 1u << (std::clamp(Scale, 0, 3));
  C.do_block_smoothing = Smoothing ? TRUE : FALSE;
  if (Grayscale) C.out_color_space = JCS_GRAYSCALE;
  if (PixelFormat == 1 || C.out_color_space == JCS_GRAYSCALE) {
    C.quantize_colors = TRUE;
    C.desired_number_of_colors = 236;
  }
  if (!BestQuality) {
    C.dct_method = JDCT_IFAST;
    C.two_pass_quantize = FALSE;
    C.dither_mode = JDITHER_ORDERED;
  }
  const J_DCT_METHOD FinalDct = C.dct_method;
  const boolean FinalTwoPass = C.two_pass_quantize;
  const J_DITHER_MODE FinalDither = C.dither_mode;
  bool Multi = false;
  D.Check(JpegHasMultipleScans(&C, &Multi));
  const bool Buffered = AllowBuffered && ProgressiveDisplay && Multi;
  if (Buffered) {
    C.enable_2pass_quant = C.two_pass_quantize;
    C.dct_method = JDCT_IFAST;
    C.two_pass_quantize = FALSE;
    C.dither_mode = JDITHER_ORDERED;
    C.buffered_image = TRUE;
  }
  const bool EightBit = PixelFormat == 1 || C.out_color_space == JCS_GRAYSCALE;
  if (!EightBit) {
    // Rows go straight into the bitmap in its blue, green, red order.
#ifdef JCS_EXTENSIONS
    if (C.out_color_space == JCS_RGB) C.out_color_space = JCS_EXT_BGR;
#endif
  }
  D.Check(JpegCalcOutput(&C));
  const int64_t Pixels = int64_t(C.output_width) * C.output_height;
  if (C.output_width == 0 || C.output_height == 0 || Pixels > MaxJpegPixels) D.Refuse(JERR_IMAGE_TOO_BIG);
  // The library may have been asked for a colour space it turns into another component count
  // (CMYK, YCCK): refused before any of the data is read.
  const int32_t Components = EightBit ? 1 : 3;
  if (int32_t(C.out_color_components) != Components && !(EightBit && C.quantize_colors))
    D.Refuse(JERR_BAD_J_COLORSPACE);
  const int32_t Width = int32_t(C.output_width), Height = int32_t(C.output_height);
  // Output rows to a row of blocks, and how far apart rows of the library's picture of no data
  // repeat (a colour map's dither pattern is 16 rows high).
#if JPEG_LIB_VERSION >= 70
  const int32_t BlockRows = C.max_v_samp_factor * C.min_DCT_v_scaled_size;
#else
  const int32_t BlockRows = C.max_v_samp_factor * C.min_DCT_scaled_size;
#endif
  const int32_t Period = EightBit ? 16 : 1;
  const bool Arithmetic = C.arith_code != FALSE;
  if (Multi && Data->ScanDataEnd == TJPEGData::NotLookedFor) Data->ScanDataEnd = ScanDataEndRow(C, Data->Stream.get());
  const TScanPlan Plan = Multi ? PlanScans(C, Data->Stream.get(), Data->ScanDataEnd, BlockRows, Period) : TScanPlan{};
  if (Plan.Rows > 0) ShowTopRows(C, Plan.Rows);
  // The rows of blocks a single arithmetic-coded scan's data is taken to reach.
  const int64_t Total = C.total_iMCU_rows;
  const int64_t Reach = Arithmetic && !Multi ? DataRows(C, BytesAfterHeader(C, *Data->Stream), false) : Total;

  Started = true;
  if (OnProgress) OnProgress(this, 0, 0, false, TRect{}, std::u16string());
  D.Check(JpegStartDecompress(&C));
  Sink.Begin(Width, Height, EightBit ? 1 : 3);
  // The rows the library makes: all of them, or those of the top rows of blocks it was shown.
  const int32_t Made = int32_t(C.output_height);

  // Where the data ends, the picture below is the library's picture of no data: the same all the
  // way down for Huffman-coded data (its blocks are zero; a row of blocks shares only its edge rows
  // with its neighbours), or with a colour map the same as the row 16 rows above (the dither
  // pattern); for arithmetic-coded data, once its rows have settled. So the library is taken that
  // far and the sink repeats them: the picture is the library's, its cost the data's.
  //
  // A file of several scans has read them all by now: where its data ends is known (Plan). A single
  // scan is decoded as its rows are read: from here on the end of its data is watched for.
  // Huffman-coded, the error manager sees it (the decoder's warning, or restart processing stuck at
  // a marker); arithmetic-coded, the decoder has come upon a marker, or has made the rows of blocks
  // its data is taken to reach, where it is cut as a file of several scans is.
  D.Err.Watch = !Multi && !Arithmetic;
  const int32_t Margin = NoDataMargin(Multi);
  int32_t EndRow = Plan.EndRow;
  int32_t Settled = 0;  // rows in a row, up to the last one made, each the same as the one Period above
  bool Ended = false;
  bool Cut = false;  // the data was taken to end at its reach
  auto EndOfData = [&] {
    if (EndRow >= 0 || Multi) return;
    if (D.Err.Watch && D.Err.EndRow >= 0) {
      // Nothing decoded: not one row of blocks came from the data.
      if (D.Err.EndRow == 0) RaiseJpegError(D.Err.EndCode);
      EndRow = D.Err.EndRow;
    } else if (Arithmetic && DataEndsAt(C, C.unread_marker)) {
      EndRow = int32_t(C.input_iMCU_row);
    } else if (Arithmetic && Reach < Total && int64_t(C.input_iMCU_row) >= Reach) {
      EndRow = int32_t(C.input_iMCU_row);
      Cut = true;
    }
  };
  auto SettleRows = [&](int32_t From, int32_t To) {
    if (!Arithmetic) return;
    const size_t Bytes = size_t(Width) * size_t(Components);
    for (int32_t R = From; R < To; ++R)
      Settled = R >= Period && std::memcmp(Sink.Row(R), Sink.Row(R - Period), Bytes) == 0 ? Settled + 1 : 0;
  };
  // Whether the rows made so far stand for all the rest.
  auto StandForTheRest = [&] {
    if (EndRow < 0 || RowsDecoded >= Height) return false;
    if (RowsDecoded >= Made) return true;
    if (int64_t(RowsDecoded) < (int64_t(EndRow) + Margin) * BlockRows + Period) return false;
    if (!Arithmetic || Cut || Settled >= 2 * BlockRows) return true;
    return RowsDecoded >= (EndRow + Margin + ArithmeticRowsPastData(EndRow)) * BlockRows + Period;
  };

  // Many rows per call: the library then hands over whole row groups instead of one row at a time.
  // The rows the sink takes: the decode ends after them.
  const int32_t Wanted = std::min(Made, Sink.EndRow());
  auto ReadRows = [&] {
    constexpr int32_t RowsPerCall = 32;
    JSAMPROW Rows[RowsPerCall];
    Settled = 0;
    while (C.output_scanline < C.output_height && int32_t(C.output_scanline) < Wanted) {
      const int32_t Y = int32_t(C.output_scanline);
      const int32_t Count = std::min(RowsPerCall, Wanted - Y);
      for (int32_t I = 0; I < Count; ++I) Rows[I] = Sink.Row(Y + I);
      int32_t Got = 0;
      D.Check(JpegReadScanlines(&C, Rows, Count, &Got));
      if (Got <= 0) RaiseJpegError(JERR_INPUT_EMPTY);
#ifndef JCS_EXTENSIONS
      if (!EightBit) {
        for (int32_t R = Y; R < Y + Got; ++R) {
          auto* Row = reinterpret_cast<TFColor*>(Rows[R - Y]);
          for (int32_t X = 0; X < Width; ++X) std::swap(Row[X].B, Row[X].R);
        }
      }
#endif
      RowsDecoded = Y + Got;
      Sink.Written(Y, Y + Got);
      SettleRows(Y, Y + Got);
      EndOfData();
      Ended = EndRow >= 0;
      if (StandForTheRest()) {
        Sink.Repeat(RowsDecoded, std::min(Period, RowsDecoded));
        return;
      }
    }
  };
  auto CopyColorMap = [&] {
    if (C.colormap == nullptr) return;
    ColorCount = std::clamp(C.actual_number_of_colors, 0, 256);
    const bool Colour = C.out_color_components >= 3;
    for (int32_t I = 0; I < ColorCount; ++I) {
      if (Colour) {
        ColorTable[I][0] = C.colormap[0][I];
        ColorTable[I][1] = C.colormap[1][I];
        ColorTable[I][2] = C.colormap[2][I];
      } else {
        ColorTable[I][0] = ColorTable[I][1] = ColorTable[I][2] = C.colormap[0][I];
      }
    }
  };

  if (Buffered) {
    int Status = 0;
    for (;;) {
      D.Check(JpegConsumeInput(&C, &Status));
      if (Status == JPEG_REACHED_EOI || Status == JPEG_SUSPENDED) break;
      D.Check(JpegStartOutput(&C, C.input_scan_number));
      if (C.output_scan_number == 1 && C.colormap != nullptr && EightBit) CopyColorMap();
      ReadRows();
      D.Check(JpegFinishOutput(&C));
    }
    C.dct_method = FinalDct;
    C.dither_mode = FinalDither;
    if (FinalTwoPass) {
      C.two_pass_quantize = TRUE;
      C.colormap = nullptr;
    }
    D.Check(JpegStartOutput(&C, C.input_scan_number));
  }
  if (!(Buffered && FinalTwoPass)) CopyColorMap();
  ReadRows();
  // Data that ended early: what follows its end is not read (the rows stopped early, or the
  // markers after it are the garbage that ended it); nor are the rows after those the sink takes.
  if (Ended || int32_t(C.output_scanline) < Made) return;
  if (Buffered) D.Check(JpegFinishOutput(&C));
  D.Check(JpegFinishDecompress(&C));
}

namespace {

// The chunks of an embedded ICC profile: APP2 segments tagged "ICC_PROFILE" followed by a zero,
// a 1-based sequence number and the number of chunks. Other APP2 segments (a camera's "MPF"
// pictures, for one) are not part of it.
class TIccChunks {
public:
  static constexpr size_t HeaderSize = 14;

  static bool IsChunk(const uint8_t* Header) {
    static constexpr uint8_t Tag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    return std::memcmp(Header, Tag, sizeof Tag) == 0;
  }

  // Takes the chunk whose header is Header and whose data follows in Stream (Count bytes).
  void Add(const uint8_t* Header, TStream* Stream, int32_t Count) {
    const int32_t Seq = Header[12], Total = Header[13];
    if (Total == 0 || Seq == 0 || Seq > Total || (!Chunks.empty() && int32_t(Chunks.size()) != Total)) {
      Damaged = true;
      return;
    }
    if (Chunks.empty()) Chunks.resize(size_t(Total));
    TChunk& C = Chunks[size_t(Seq - 1)];
    if (C.Present) {
      Damaged = true;
      return;
    }
    C.Present = true;
    C.Data.resize(size_t(Count));
    if (Count > 0 && Stream->ReadData(C.Data.data(), Count) != Count) Damaged = true;
  }

  // The chunks joined in sequence order; empty when one is missing, cut or contradicts the others.
  std::vector<uint8_t> Profile() const {
    std::vector<uint8_t> Result;
    if (Damaged || Chunks.empty()) return Result;
    for (const TChunk& C : Chunks)
      if (!C.Present) return Result;
    for (const TChunk& C : Chunks) Result.insert(Result.end(), C.Data.begin(), C.Data.end());
    return Result;
  }

private:
  struct TChunk {
    bool Present = false;
    std::vector<uint8_t> Data;
  };
  bool Damaged = false;
  std::vector<TChunk> Chunks;  // as many as the first chunk announces
};

}  // namespace

std::vector<uint8_t> ReadJpegIccProfile(TStream* Stream) {
  if (Stream == nullptr || Stream->GetSize() > 104857600) return {};
  TLog* Log = GetGlobalLog();
  auto Say = [Log](const std::u16string& Text) {
    if (Log) Log->Add(Text);
  };
  auto Get = [Stream](uint8_t& B) { return Stream->ReadData(&B, 1) == 1; };
  TIccChunks Icc;
  bool First = true;
  for (;;) {
    uint8_t B;
    if (!Get(B)) {
      Say(u"Jpeg Marker expected");
      break;
    }
    if (B != 0xFF) {
      Say(u"Error: marker expected at " + IntToStr(Stream->GetPosition() - 1));
      break;
    }
    uint8_t M;
    if (!Get(M)) break;
    while (M == 0xFF) {
      Say(u"Error: duplicate $FF encountered at " + IntToStr(Stream->GetPosition() - 1));
      if (!Get(M)) return Icc.Profile();
    }
    if (First) {
      if (M != 0xD8) break;
      First = false;
      continue;
    }
    const bool HasLength = (M >= 0xC0 && M <= 0xCF) || (M >= 0xE0 && M <= 0xEF) || (M >= 0xDA && M <= 0xDD) || M == 0xFE;
    int32_t Payload = 0;
    if (HasLength) {
      uint8_t Hi, Lo;
      if (!Get(Hi) || !Get(Lo)) break;
      Payload = ((int32_t(Hi) << 8) | Lo) - 2;
      if (Payload < 0) break;
    }
    const int64_t Next = std::min(Stream->GetPosition() + Payload, Stream->GetSize());
    if (M == 0xE2 && Payload >= int32_t(TIccChunks::HeaderSize)) {
      uint8_t Header[TIccChunks::HeaderSize];
      if (Stream->ReadData(Header, int32_t(sizeof Header)) == int32_t(sizeof Header) && TIccChunks::IsChunk(Header))
        Icc.Add(Header, Stream, Payload - int32_t(TIccChunks::HeaderSize));
    }
    Stream->SetPosition(Next);
    if (M == 0xDA || M == 0) break;
  }
  return Icc.Profile();
}

}  // namespace app
