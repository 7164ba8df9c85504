#!/usr/bin/env python3
# Writes Localizable.xcstrings from the table below: English key, then vi, ja, ko, zh-Hant.
import json, os
T = [
("%lld of %lld ready", "%lld/%lld đã sẵn sàng", "%lld/%lld 件 準備完了", "%lld/%lld 준비됨", "已就緒 %lld/%lld"),
("Required", "Bắt buộc", "必須", "필수", "必要"),
("Recommended", "Nên bật", "推奨", "권장", "建議"),
("Optional", "Tùy chọn", "オプション", "선택 사항", "選用"),
("Set up later", "Thiết lập sau", "後で設定", "나중에 설정", "稍後設定"),
("Done", "Xong", "完了", "완료", "完成"),
("Allow", "Cho phép", "許可", "허용", "允許"),
("Turn On", "Bật", "オンにする", "켜기", "開啟"),
("Open Settings", "Mở Cài đặt", "設定を開く", "설정 열기", "打開設定"),
("Restart %@", "Khởi động lại %@", "%@を再起動", "%@ 재시작", "重新啟動 %@"),
("I've done this", "Tôi đã làm xong", "設定しました", "완료했습니다", "我已完成"),
("Marked done", "Đã đánh dấu xong", "完了済み", "완료로 표시됨", "已標示完成"),
("Checking…", "Đang kiểm tra…", "確認中…", "확인 중…", "正在檢查…"),
("Allowed", "Đã cho phép", "許可済み", "허용됨", "已允許"),
("On", "Bật", "オン", "켬", "開啟"),
("Not allowed", "Chưa cho phép", "未許可", "허용 안 됨", "未允許"),
("Off", "Tắt", "オフ", "끔", "關閉"),
("Turned off in Settings", "Đã tắt trong Cài đặt", "設定でオフになっています", "설정에서 꺼져 있음", "已在設定中關閉"),
("Needs approval", "Cần phê duyệt", "承認が必要", "승인 필요", "需要核准"),
("Restart needed", "Cần khởi động lại", "再起動が必要", "재시작 필요", "需要重新啟動"),
("Can't verify", "Không thể kiểm tra", "確認できません", "확인할 수 없음", "無法確認"),
("Set up %@", "Thiết lập %@", "%@の設定", "%@ 설정", "設定 %@"),
("Turn on %@", "Bật %@", "%@をオンにする", "%@ 켜기", "開啟 %@"),
("Find %@ in the list and turn it on.", "Tìm %@ trong danh sách và bật lên.", "リストで%@を探してオンにしてください。", "목록에서 %@을(를) 찾아 켜세요.", "在列表中找到 %@ 並開啟。"),
("Not in the list? Drag it in:", "Không có trong danh sách? Kéo vào:", "リストにない場合はドラッグして追加:", "목록에 없나요? 끌어다 놓으세요:", "不在列表中？將它拖入："),
("Move %@ into your home folder and reopen it.", "Chuyển %@ vào thư mục riêng của bạn rồi mở lại.", "%@をホームフォルダに移動してから開き直してください。", "%@을(를) 홈 폴더로 옮긴 후 다시 여세요.", "將 %@ 移到你的個人資料夾後重新打開。"),
("Show in Files", "Hiện trong Tệp", "ファイルで表示", "파일에서 보기", "在「檔案」中顯示"),
("Review this setting, then return to %@.", "Xem lại cài đặt này, rồi quay lại %@.", "この設定を確認してから%@に戻ってください。", "이 설정을 확인한 후 %@(으)로 돌아오세요.", "檢查此設定，然後回到 %@。"),
("Still not working? Select %@, remove it with −, then drag it in again.", "Vẫn không được? Chọn %@, xóa bằng −, rồi kéo vào lại.", "うまくいかない場合は、%@を選択して−で削除し、もう一度ドラッグしてください。", "여전히 안 되나요? %@을(를) 선택하고 −로 제거한 뒤 다시 끌어다 놓으세요.", "仍然無效？選取 %@，按 − 移除，然後再拖入一次。"),
("Switch greyed out? An administrator or your organization manages this setting.", "Công tắc bị mờ? Quản trị viên hoặc tổ chức của bạn quản lý cài đặt này.", "スイッチが灰色の場合は、管理者または組織がこの設定を管理しています。", "스위치가 회색인가요? 관리자 또는 조직에서 이 설정을 관리합니다.", "開關呈灰色？此設定由管理員或你的機構管理。"),
("Back to %@", "Quay lại %@", "%@に戻る", "%@(으)로 돌아가기", "回到 %@"),
("Drag into the list", "Kéo vào danh sách", "リストにドラッグ", "목록으로 끌어다 놓기", "拖入列表"),
("Screen capture", "Chụp màn hình", "画面キャプチャ", "화면 캡처", "螢幕擷取"),
("Keyboard shortcuts", "Phím tắt", "キーボードショートカット", "키보드 단축키", "鍵盤快速鍵"),
("Notifications", "Thông báo", "通知", "알림", "通知"),
("Open at login", "Mở khi đăng nhập", "ログイン時に開く", "로그인 시 열기", "登入時打開"),
("Full Disk Access", "Truy cập toàn bộ ổ đĩa", "フルディスクアクセス", "전체 디스크 접근 권한", "完整磁碟取用權限"),
("Microphone", "Micrô", "マイク", "마이크", "麥克風"),
("Camera", "Camera", "カメラ", "카메라", "相機"),
("The autostart entry could not be written.", "Không thể ghi mục tự khởi động.", "自動起動の項目を書き込めませんでした。", "자동 시작 항목을 쓸 수 없습니다.", "無法寫入自動啟動項目。"),
("Open Settings, then Keyboard, and free the shortcut keys.", "Mở Cài đặt, chọn Bàn phím và giải phóng các phím tắt.", "設定を開き、キーボードでショートカットキーを解放してください。", "설정을 열고 키보드에서 단축키를 해제하세요.", "打開設定，進入「鍵盤」並釋放這些快速鍵。"),
("Open Settings, then Privacy, then Microphone.", "Mở Cài đặt, chọn Quyền riêng tư, rồi Micrô.", "設定を開き、プライバシー、マイクの順に進んでください。", "설정을 열고 개인 정보 보호, 마이크로 이동하세요.", "打開設定，進入「私隱」，再進入「麥克風」。"),
("Open Settings, then Privacy, then Camera.", "Mở Cài đặt, chọn Quyền riêng tư, rồi Camera.", "設定を開き、プライバシー、カメラの順に進んでください。", "설정을 열고 개인 정보 보호, 카메라로 이동하세요.", "打開設定，進入「私隱」，再進入「相機」。"),
("Open Settings, then Applications, and allow access to your files.", "Mở Cài đặt, chọn Ứng dụng và cho phép truy cập tệp của bạn.", "設定を開き、アプリケーションでファイルへのアクセスを許可してください。", "설정을 열고 애플리케이션에서 파일 접근을 허용하세요.", "打開設定，進入「應用程式」並允許取用你的檔案。"),
("Your account may not use the camera: add it to the video group, then sign in again.", "Tài khoản của bạn chưa được dùng camera: hãy thêm vào nhóm video rồi đăng nhập lại.", "このアカウントはカメラを使えません。videoグループに追加してから、もう一度サインインしてください。", "이 계정은 카메라를 사용할 수 없습니다. video 그룹에 추가한 후 다시 로그인하세요.", "你的帳戶無法使用相機：請將它加入 video 群組，然後重新登入。"),
("Open your desktop's settings.", "Mở cài đặt của màn hình nền.", "デスクトップの設定を開いてください。", "데스크톱 설정을 여세요.", "打開桌面的設定。"),
("Open Settings, then Notifications.", "Mở Cài đặt, rồi Thông báo.", "設定を開き、通知に進んでください。", "설정을 열고 알림으로 이동하세요.", "打開設定，進入「通知」。"),
("Add the app to your desktop's startup applications.", "Thêm ứng dụng vào danh sách khởi động của màn hình nền.", "デスクトップの自動起動アプリにこのアプリを追加してください。", "데스크톱의 시작 프로그램에 이 앱을 추가하세요.", "將此 App 加入桌面的啟動程式。"),
("No notification service", "Không có dịch vụ thông báo", "通知サービスがありません", "알림 서비스 없음", "沒有通知服務"),
("Nothing in this session shows notifications: install or start a notification service.", "Không có chương trình nào hiển thị thông báo trong phiên này: hãy cài đặt hoặc khởi động một dịch vụ thông báo.", "このセッションには通知を表示するプログラムがありません。通知サービスをインストールまたは起動してください。", "이 세션에는 알림을 표시하는 프로그램이 없습니다. 알림 서비스를 설치하거나 시작하세요.", "此工作階段沒有顯示通知的程式：請安裝或啟動通知服務。"),
("No microphone", "Không có micrô", "マイクがありません", "마이크 없음", "沒有麥克風"),
("No camera", "Không có camera", "カメラがありません", "카메라 없음", "沒有相機"),
("Not in the video group", "Chưa thuộc nhóm video", "videoグループに未参加", "video 그룹에 없음", "不在 video 群組中"),
]
langs = ["vi", "ja", "ko", "zh-Hant"]
strings = {}
for row in T:
    strings[row[0]] = {"localizations": {l: {"stringUnit": {"state": "translated", "value": v}} for l, v in zip(langs, row[1:])}}
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Localizable.xcstrings")
with open(out, "w", encoding="utf-8") as f:
    json.dump({"sourceLanguage": "en", "strings": strings, "version": "1.0"}, f, ensure_ascii=False, indent=1, sort_keys=True)
    f.write("\n")
