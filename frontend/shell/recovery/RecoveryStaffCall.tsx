import { supabase, type BackendClient } from "../backendClient";
import { useLanguage } from "../i18n/LanguageProvider";
import { StaffCallDialog, useStaffCall, type LanStaffCallSender } from "../layout/StaffCall";

/** The staff-call button of the recovery screen, with the toolbar's call and dialog. */
export function RecoveryStaffCall({
  sendLan,
  client = supabase,
}: {
  sendLan: LanStaffCallSender;
  client?: BackendClient;
}) {
  const { t } = useLanguage();
  const { dialog, callStaff, closeDialog } = useStaffCall(client, sendLan);
  return (
    <>
      <button
        type="button"
        disabled={dialog === "sending"}
        onClick={() => void callStaff()}
        style={{
          minWidth: 240,
          minHeight: 88,
          padding: "12px 40px",
          borderRadius: 16,
          border: "none",
          background: "#f59e0b",
          color: "#fff",
          fontSize: 28,
          fontWeight: 800,
        }}
      >
        {t.accessibility.staffCall}
      </button>
      {dialog !== "idle" && (
        <StaffCallDialog
          state={dialog}
          text={t.accessibility}
          onClose={closeDialog}
          onRetry={() => void callStaff()}
        />
      )}
    </>
  );
}
