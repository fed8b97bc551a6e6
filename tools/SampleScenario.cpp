// The sample game's scenario, in the scenario writer's source form. Text lines are written
// here with a leading "|" for their TAB. The story, its names and its pictures are our own.
#include <string>

#include "platform/Text.h"
#include "tools/SampleData.h"

namespace tools {

namespace {

// Menu choices lead to labels of the same name as the pack entries without their prefix, so the
// two change together. Chapter one clears 鍵 and chapter two zeroes 調査, but nothing here clears 書庫
// or 庭園: on a later run both places take their short branch, and the library's sets 鍵 again. 月相 is
// set to 3 and raised to 4, which satisfies the test for more than 3, then lowered to 3, which the
// ending tests for.
const char* const kSource = R"~(
~readmarks on
~flag 書庫 1
~flag 庭園 2
~flag 鍵 3
~register 調査 1
~register 月相 2
~music タイトル 1
~music 霧の館 2
~music 月の部屋 3
~music エンディング 4

~chapter スタート
/ タイトル画面
.saveoff
>SaveOff
>MainMenuOff
.mode 0
.load NAMES.mbf
.load FACES.mbf
.ifnsceane 第一章
!!PROLOGUE
.endif
:TITLE
G BLACK,quick
WM #タイトル
.selopen TITLE.mbf
.ifsceane エンディング
PA MOON.glow
.endif
.sleep
:START
.selclose
WM >
WV page
.saveon
>SaveOn
>MainMenuOn
!@第一章
:LOAD
.selclose
>Load
!TITLE
:GALLERY
.selclose
!@ギャラリー
:MEMORY
.selclose
!@回想
:QUIT
.selclose
>Close
!TITLE
:PROLOGUE
G BLACK,quick
L メイン
#_SKP_0_0_1
|――これは、霧の夜に迷い込んだ、ある夏の物語。/p
G
@

~chapter スタート２
/ メインメニューへ戻る
!@スタート

~chapter 第一章
.chapter 1
.paragraph 1
/ 第一章　霧の坂道
F[鍵]-
.menuoff
.timereset
G BLACK,quick
WM #霧の館
WV wind,70
.timewait 1500
.menuon
G BG_FOG,fade
L メイン
|霧の立ちこめる坂道を、僕たちは登っていた。
|地図が正しければ、この先に古い洋館がある。
|……けれど、霧が深すぎて何も見えない。
G ST_HAZUKI,fade
PA 【葉月】.mouse1
%葉月
PF 葉月
#HAZU_1_1_1
|「ねえ、本当にこの道で合ってるの？」
|「さっきから同じ所を回ってる気がする」
%
PF
|葉月は不安そうに、僕の袖を引いた。/c
|僕は黙って、霧の向こうを指さした。
|[L霧月館]――祖母の話に出てくる、月の館。
|満月の夜にだけ、霧の中に現れるという。
|館のどこかで、オルゴールが歌うのだと。/c
WV step,80
C 20
WV door
.paragraph 2
G BG_FOG,quick
G ST_SAKAKI,fade
%榊
#SAKA_1_2_1
|「お待ちしておりました」/c
#SAKA_1_2_2
%榊
|「霧月館へようこそ。執事の榊と申します」/c
%葉月
PF 葉月
#HAZU_1_2_3
|「待ってたって……私たちを、ですか？」/c
%榊
PF
#SAKA_1_2_4
|「満月の夜には、お客様がいらっしゃるもの」
|「長いこと、そう決まっておりますので」
|「さあ、霧が濃くなる前に中へどうぞ」/r
%
|老人は静かに微笑み、重い扉を開いた。/p
.paragraph 3
G BG_HALL,back
WV door,60
|館の中は、外の霧が嘘のように暖かかった。
|高い天井から、古いシャンデリアが下がる。
|どこか遠くで、柱時計が時を刻んでいた。
|階段の上から、誰かがこちらを見ている。/c
G ST_MIO,fade
PA 【澪】.mouse1
%澪
PF 澪
#MIOS_1_3_1
|「……お客様？　珍しいわね」
|「私は澪。ずっと、この館に住んでいるの」/c
%葉月
PF 葉月笑
#HAZU_1_3_2
|「あの、私たち、オルゴールを探していて」/c
%澪
PF 澪驚
#MIOS_1_3_3
|「オルゴール……月の部屋にあるわ」
|「でも、もう何年も鳴っていないの」
|「鍵が、どこかへ消えてしまったから」
%
PF
|澪は少しだけ、寂しそうに目を伏せた。/c
%葉月
PF 葉月
#HAZU_1_3_4
|「じゃあ、その鍵を探せばいいんだね」
|「私たち、手伝います！」/c
%澪
PF 澪驚
#MIOS_1_3_5
|「……あなたたち、変わってるのね」
%
PF
|そう言って、澪は初めて小さく笑った。/c
.memexit
!@第二章

~chapter 第二章
.chapter 2
/ 第二章　探索
R[調査]=0
G BG_CORRIDOR,quick
WM #霧の館
L メイン
|長い廊下の窓に、白い霧が貼りついている。/c
G BG_CORRIDOR,scroll,-320,0
%葉月
#HAZU_2_1_1
|「手分けして、鍵を探してみようよ」
%
|榊さんにもらった、館の見取り図を広げる。
|鍵がありそうなのは、書庫か、庭園だろうか。
:MAP
.selopen MAP.mbf
.if F[書庫]+
.downbt LIBRARY
.endif
.if F[庭園]+
.downbt GARDEN
.endif
.ifn F[書庫]+
.delbt ATTIC
.endif
.ifn F[庭園]+
.delbt ATTIC
.endif
.sleep
:LIBRARY
.selclose
.upbt ALL
.if F[書庫]+
L メイン
|書庫はもう調べた。鍵はポケットの中だ。/c
F[鍵]+
!MAP
.else
G BG_LIBRARY,fade
.endif
WV page
|書庫には、天井まで届く本棚が並んでいた。/c
%葉月
#HAZU_2_2_1
|「すごい……まるで図書館みたい」
%
|机の上に、三冊の本が置かれている。
|どれも、最近まで誰かが読んでいたようだ。
:BOOKS
.subopen BOOKS.mbf
.sleep
:BOOK_RED
L メイン
|赤い本は、古い料理の本だった。/c
!BOOKS
:BOOK_BLUE
L メイン
|青い本には、星座の絵が描かれていた。/c
!BOOKS
:BOOK_DIARY
.subclose
L メイン
WV page
|古い日記をめくると、小さな鍵が挟まっていた。/c
.load ITEMS.mbf
PM ITEMS.鍵
%葉月
PF 葉月笑
#HAZU_2_2_2
|「あった！　これがオルゴールの鍵かな」/c
%
PF
PM -ITEMS.鍵
F[鍵]+
F[書庫]+
R[調査]+1
!MAP
:GARDEN
.selclose
.upbt *GARD
.if F[庭園]+
L メイン
|庭園はもう、じゅうぶんに歩いた。/c
!MAP
.endif
.mode 1
G BG_GARDEN,fade
PA MOON.glow
WV step,80
L メイン
|庭園は、ひときわ深い霧に包まれていた。/c
%葉月
#HAZU_2_3_1
|「ねえ、聞こえる？　鈴みたいな音」
WV chime,60
%
|霧の奥から、かすかに澄んだ音が響いてくる。
|噴水の縁に、三日月の模様が刻まれていた。
L サブ
%澪
#MIOS_2_3_2
|「月が満ちたら、あの子はまた歌えるの」
L -サブ
L メイン
%
|……今の声は、澪だろうか。/c
%葉月
#HAZU_2_3_3
|「あの子、って誰のことだろうね」
%
|振り返っても、霧の中には誰もいない。/c
F[庭園]+
R[調査]+1
.mode 0
!MAP
:ATTIC
.selclose
L メイン
.if R[調査]<2
|見取り図を頼りに、屋根裏の部屋へ向かう。/c
.else
|二つの手がかりを手に、屋根裏へ向かう。/c
.endif
.memexit
!@第三章

~chapter 第三章
.chapter 3
/ 第三章　月の部屋
.offscr
G BG_MOONROOM,quick
G ST_MIO,quick
.drawscr
WM #月の部屋
L メイン
%澪
PF 澪
#MIOS_3_1_1
|「ここが月の部屋。……鍵、見つけたのね」
%
PF
.load ITEMS.mbf
PM ITEMS.オルゴール:H
|窓辺の台に、銀色のオルゴールが眠っていた。
$
~raw 03 3F 00
?オルゴールを開ける,OPEN
?霧の奥へ進む,FOG
.sleep
:FOG
$
WM >
G EV_BADEND,fade
L メイン
|振り返ると、そこにはもう誰もいなかった。
|僕たちは、霧の中をいつまでも歩き続けた。
|―― BAD END ――/p
.exit
:OPEN
$
.ifn F[鍵]+
L メイン
|鍵がなければ、オルゴールは開かない。/c
!@第二章:MAP
.endif
F[鍵]-
PM
G EV_MUSICBOX,fade
WV chime
L メイン
|鍵を回すと、小さな歯車が動き出した。
|澄んだ旋律が、ゆっくりと部屋を満たしていく。/c
%澪
#MIOS_3_1_2
|「この曲……母さまが、よく弾いていたの」
|「あの子っていうのは、このオルゴールのこと」
%
|澪は、懐かしそうに目を細めた。
$[0,0,0,64]
$もう一度聴く,LISTEN,SELECT1
$窓の外を見る,WINDOW,SELECT1
.sleep
:LISTEN
$-もう一度聴く,-,-
WV chime,100
L メイン
|もう一度、あの旋律に耳をすませる。
$[0,64,0,64]
$窓の外を見る,WINDOW,SELECT1
.sleep
:WINDOW
$
G BG_MOONROOM,quick
$星,,ASTAR,520,40
$月,,OMOON,400,20
B MOON.満月,,月,[月相]
PO MOON.満月
R[月相]=3
R[月相]+1
L メイン
|窓の外で、霧がゆっくりと晴れていく。
.if R[月相]>3
|月が、いつもより大きく見えた。/c
.endif
WM >
C 40
>MainMenuOff
.menuoff
.movie MOONRISE.AVI
.menuon
>MainMenuOn
.drawoff
G EV_MOONa,quick
~raw 02 45
.drawon
L メイン
%澪
#MIOS_3_2_1
|「ありがとう。これで、あの子はまた歌える」/c
G EV_MOONb,fade
%澪
#MIOS_3_2_2
|「……さようなら。優しいお客様たち」
%
|月の光の中で、澪の姿が静かに溶けていった。/p
R[月相]-1
.delete ITEMS.mbf
.memexit
!@エンディング

~chapter エンディング
/ エンディング
G WHITE,fade
G BG_MORNING,fade
WM #エンディング
L
|気がつくと、僕たちは崩れた門の前にいた。/c
%葉月
#HAZU_4_1_1
|「……夢、だったのかな」
%
|葉月の腕の中で、オルゴールが小さく鳴った。/c
%葉月
#HAZU_4_1_2
|「夢じゃないよ。……ほら」
%
|朝の光の中に、もう霧はなかった。
|僕たちは、ゆっくりと坂道を下りはじめた。
.label
.swap
.forcebgm
~raw 02 53
.if R[月相]=3
|空には、満ちた月がまだ白く残っていた。
.endif
|～　おわり　～/p
WM
WV

~chapter ギャラリー
/ ギャラリー
G BLACK,quick
.cgmode on
.mode 2
WM #タイトル
:GALLERY_MENU
.selopen GALLERY.mbf
$もどる,LEAVE_GALLERY,MBACK.mbf,540,430
.sleep
:EV_MUSICBOX
G EV_MUSICBOX,quick
!GALLERY_MENU
:EV_MOON
G EV_MOONa,quick
G EV_MOONb,quick
!GALLERY_MENU
:EV_BADEND
G EV_BADEND,quick
!GALLERY_MENU
:LEAVE_GALLERY
.cgmode off
.mode 0
!@スタート

~chapter 回想
/ 回想
.memory on
G BLACK,quick
:REPLAY_MENU
.selopen REPLAY.mbf
$もどる,REPLAY_BACK,MBACK.mbf,540,430
.sleep
:第一章
!!@第一章
!REPLAY_MENU
:第二章
!!@第二章
!REPLAY_MENU
:第三章
!!@第三章
!REPLAY_MENU
:REPLAY_BACK
.memory off
!@スタート
)~";

// Needed for the chapter and label names in the routes, which are handed over as CP932, whereas
// the scenario text itself is passed on as it stands in the literal.
std::string Sj(const char* utf8) { return platform::ToCp932(utf8); }

}  // namespace

// Rebuilds the text line by line, turning the visible mark at the start of a text line into the
// TAB that the source form requires. Line count and order stay the same, the empty first line
// included, so a position in the result matches one in the literal.
std::string SampleScenarioSource() {
  std::string out;
  std::string src = kSource;
  size_t at = 0;
  while (at < src.size()) {
    size_t end = src.find('\n', at);
    // A last line without a newline ends at the end of the text. The step past its end then makes
    // at larger than the size, which stops the loop, and the line still gets a newline in the
    // output.
    if (end == std::string::npos) end = src.size();
    std::string line = src.substr(at, end - at);
    // Looks at the first character alone, so a "|" further along a line is kept. The check for an
    // empty line comes first because blank lines separate the chapters.
    if (!line.empty() && line[0] == '|') line[0] = '\t';
    out += line;
    out += '\n';
    at = end + 1;
  }
  return out;
}

// Builds the text anew for each call and returns the writer's own result unchanged, so the caller
// has to check it.
bool CompileSampleScenario(TScenarioWriter& writer) { return writer.Compile(SampleScenarioSource()); }

// Each route gives a name, the chapter it starts from and the choices in the order the menus ask
// for them. A choice has to be on offer when its turn comes: ATTIC is removed from the map until
// both 書庫 and 庭園 are set, so LIBRARY with BOOK_DIARY and GARDEN must come before it. OPEN in turn
// needs 鍵, which the diary sets; without it the story jumps back to the map. The second route
// names no book, since it counts on the flags left by the first.
std::vector<SampleRoute> SampleRoutes() {
  return {
      // The whole story: the title, the map twice (a book that is not it, the diary), the
      // garden, the attic, the music box heard twice, the window, the ending.
      {"story", Sj("スタート"),
       {"START", "LIBRARY", "BOOK_RED", "BOOK_DIARY", "GARDEN", "ATTIC", "OPEN", "LISTEN", "WINDOW"},
       false},
      // Back at the main menu after the story: the gallery, one chapter replayed, a visit to a
      // place already seen, then into the fog.
      {"extras", Sj("スタート２"),
       {"GALLERY", "EV_MUSICBOX", "EV_MOON", "LEAVE_GALLERY", "MEMORY", Sj("第一章"), "REPLAY_BACK", "START",
        "GARDEN", "LIBRARY", "ATTIC", "FOG"},
       true},
  };
}

}  // namespace tools
