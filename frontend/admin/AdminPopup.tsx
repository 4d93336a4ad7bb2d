import { useEffect, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { ADMIN_POPUP_TOGGLE_EVENT } from "../shell/adminHotspot";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { Dialog } from "../shell/layout/Dialog";
import { readScreenFitMode, setScreenFitMode, type ScreenFitMode } from "../shell/screenFit";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { useMenuScrollButtonsMode, usePagedMenuMode } from "../shared/menuDisplayModes";
import { readOrderNoBase, saveOrderNoBase } from "../shared/orderNoBase";
import { SettingRow, SwitchRow } from "./adminSections";
import { exitKiosk } from "./exitKiosk";
import { PaymentModuleCard, usePaymentModuleStatus } from "./PaymentModuleCard";
import { StaffPinModal } from "./StaffPinModal";

/** The device's two print settings, as the printing screens keep them. */
export interface DevicePrintSettings {
  orderTicketEnabled: boolean;
  orderTicketMessageImageEnabled: boolean;
}

export interface PrintSettingsStore {
  load: () => DevicePrintSettings;
  save: (patch: Partial<DevicePrintSettings>) => DevicePrintSettings;
}

export interface AdminPopupProps {
  printSettings: PrintSettingsStore;
  printerPanel?: ReactNode;
  scannerPanel?: ReactNode;
}

type ProtectedAction = "disconnect" | "exit";

const FIT_SEGMENTS: Array<[ScreenFitMode, string]> = [
  ["auto", "자동"],
  ["compact", "항상"],
  ["off", "끄기"],
];
const ORDER_NO_SEGMENTS: Array<[number | null, string]> = [
  [null, "기본"],
  [200, "200"],
  [300, "300"],
  [400, "400"],
  [500, "500"],
];

function Segments<T>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: Array<[T, string]>;
  value: T;
  onChange: (v: T) => void;
}) {
  return (
    <div role="group" aria-label={label} style={{ display: "flex", flexWrap: "wrap", gap: 6 }}>
      {options.map(([v, text]) => (
        <button
          key={text}
          type="button"
          aria-pressed={v === value}
          onClick={() => onChange(v)}
          style={{
            padding: "8px 10px",
            borderRadius: 8,
            border: v === value ? "2px solid #1d4ed8" : "1px solid #cbd5e1",
            background: v === value ? "#dbeafe" : "#fff",
            fontWeight: v === value ? 800 : 500,
          }}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

function FoldingPanel({
  title,
  description,
  open,
  onToggle,
  children,
}: {
  title: string;
  description: string;
  open: boolean;
  onToggle: () => void;
  children?: ReactNode;
}) {
  return (
    <div>
      <SettingRow title={title} description={description}>
        <button type="button" aria-expanded={open} onClick={onToggle}>
          {open ? "닫기" : "열기"}
        </button>
      </SettingRow>
      {open && children}
    </div>
  );
}

/** F12 and the hidden corner's toggle event open and close the popup. */
function usePopupToggle(): [boolean, (open: boolean) => void] {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const toggle = () => setOpen((o) => !o);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "F12") return;
      event.preventDefault();
      toggle();
    };
    window.addEventListener(ADMIN_POPUP_TOGGLE_EVENT, toggle);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener(ADMIN_POPUP_TOGGLE_EVENT, toggle);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  return [open, setOpen];
}

function DeviceSettings({
  printSettings,
  open,
}: {
  printSettings: PrintSettingsStore;
  open: boolean;
}) {
  const [paged, setPaged] = usePagedMenuMode();
  const [scrollButtons, setScrollButtons] = useMenuScrollButtonsMode();
  const [print, setPrint] = useState(printSettings.load);
  const [fit, setFit] = useState(readScreenFitMode);
  const [orderNoBase, setOrderNoBase] = useState(readOrderNoBase);

  // Each opening shows what storage holds now.
  useEffect(() => {
    if (!open) return;
    setPrint(printSettings.load());
    setOrderNoBase(readOrderNoBase());
  }, [open, printSettings]);

  const savePrint = (patch: Partial<DevicePrintSettings>) => setPrint(printSettings.save(patch));
  return (
    <>
      <SwitchRow
        title="메뉴 페이지 모드 (3행 × 4열)"
        description="스크롤이 안 되는 기기용. 화면 높이에 따라 4~12개씩 좌우로 넘겨 봅니다."
        on={paged}
        onChange={setPaged}
      />
      <SwitchRow
        title="메뉴 스크롤 버튼"
        description="메뉴 영역이 넘칠 때 우측 위/아래 버튼으로 화면을 움직입니다."
        on={scrollButtons}
        onChange={setScrollButtons}
      />
      <SwitchRow
        title="주문서 자동 출력"
        description="결제 완료 시 주문번호표를 자동 인쇄합니다. 영수증은 손님 버튼으로 별도 출력됩니다."
        on={print.orderTicketEnabled}
        onChange={(on) => savePrint({ orderTicketEnabled: on })}
      />
      <SwitchRow
        title="주문서 상단 랜덤 이미지"
        description="주문번호표 맨 위에 응원 이미지를 인쇄합니다. 출력 시간이 늘어날 수 있으며 기본값은 꺼짐입니다."
        on={print.orderTicketMessageImageEnabled}
        disabled={!print.orderTicketEnabled}
        onChange={(on) => savePrint({ orderTicketMessageImageEnabled: on })}
      />
      <SettingRow
        title="작은 화면 맞춤 (15인치)"
        stacked
        description="폭이 좁은 화면(768×1024 등)에서 전체 UI를 화면에 맞게 축소합니다. 자동: 좁은 화면에서만 적용 / 항상: 강제 적용 / 끄기: 미적용"
      >
        <Segments
          label="작은 화면 맞춤"
          options={FIT_SEGMENTS}
          value={fit}
          onChange={(mode) => {
            setScreenFitMode(mode);
            setFit(mode);
          }}
        />
      </SettingRow>
      <SettingRow
        title="주문번호 구간 (이 단말 전용)"
        stacked
        description="이 키오스크의 주문번호를 지정 구간(예: 200 → 200~299)에서 발급합니다. 기본은 매장 공용 번호(1~100 시작). 새 주문부터 적용됩니다."
      >
        <Segments
          label="주문번호 구간"
          options={ORDER_NO_SEGMENTS}
          value={orderNoBase}
          onChange={(base) => {
            try {
              if (saveOrderNoBase(base)) setOrderNoBase(base);
            } catch {
              // Not stored: the segments keep showing what storage holds.
            }
          }}
        />
      </SettingRow>
    </>
  );
}

/**
 * The device's hidden settings window over whatever screen is up: display and
 * print switches, the payment agent's programs, the printer and scanner panels,
 * the way into the administration screen, and leaving the store or ending the
 * application, both behind a staff PIN.
 */
export function AdminPopup({ printSettings, printerPanel, scannerPanel }: AdminPopupProps) {
  const { t } = useLanguage();
  const text = t.settings;
  const navigate = useNavigate();
  const { connection, disconnect } = useStoreConnection();
  const [open, setOpen] = usePopupToggle();
  const module = usePaymentModuleStatus(open);
  const [printerOpen, setPrinterOpen] = useState(false);
  const [scannerOpen, setScannerOpen] = useState(false);
  const [pending, setPending] = useState<ProtectedAction | null>(null);

  useEffect(() => {
    if (!open) setPrinterOpen(false);
  }, [open]);

  const verified = () => {
    const action = pending;
    setPending(null);
    setOpen(false);
    if (action === "disconnect") {
      disconnect();
      navigate("/", { replace: true });
    } else if (action === "exit") {
      void exitKiosk("[AdminPopup]");
    }
  };

  return (
    <>
      {open && (
        <Dialog
          label={text.adminTitle}
          zIndex={9999}
          onBackdrop={() => setOpen(false)}
          style={{
            width: "100%",
            minWidth: 360,
            maxWidth: 440,
            maxHeight: "92vh",
            overflowY: "auto",
            borderRadius: 20,
            padding: 20,
            display: "flex",
            flexDirection: "column",
            gap: 10,
          }}
        >
          <h2 style={{ margin: 0 }}>{text.adminTitle}</h2>
          {connection && (
            <div style={{ display: "flex", gap: 8 }}>
              <span>{text.connectedStore}</span>
              <strong>{connection.storeName}</strong>
            </div>
          )}
          <DeviceSettings printSettings={printSettings} open={open} />
          <PaymentModuleCard module={module} />
          <FoldingPanel
            title="프린터 직접 설정 (이 단말 전용)"
            description="자동감지가 안 되는 신규 프린터의 포트·보레이트를 직접 선택합니다. 기존 매장은 변경 불필요 — 설정한 단말에만 저장됩니다."
            open={printerOpen}
            onToggle={() => setPrinterOpen((o) => !o)}
          >
            {printerPanel}
          </FoldingPanel>
          <FoldingPanel
            title="바코드 스캐너 시리얼 모드 (이 단말 전용)"
            description="스캐너가 시리얼(COM) 모드로만 읽히는 단말에서 켭니다. 기존 매장은 변경 불필요 — HID 키보드 모드 그대로 두면 됩니다."
            open={scannerOpen}
            onToggle={() => setScannerOpen((o) => !o)}
          >
            {scannerPanel}
          </FoldingPanel>
          <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}>
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                navigate("/admin");
              }}
            >
              관리자 모드
            </button>
            <button type="button" onClick={() => setPending("disconnect")}>
              {text.disconnect}
            </button>
            <button type="button" onClick={() => setPending("exit")}>
              {text.exitKiosk}
            </button>
            <button type="button" onClick={() => setOpen(false)}>
              {text.close}
            </button>
          </div>
        </Dialog>
      )}
      <StaffPinModal
        open={pending !== null}
        title={pending === "exit" ? text.exitKiosk : text.disconnect}
        description={pending === "exit" ? text.exitKioskConfirm : text.disconnectConfirm}
        onClose={() => setPending(null)}
        onSuccess={verified}
      />
    </>
  );
}
