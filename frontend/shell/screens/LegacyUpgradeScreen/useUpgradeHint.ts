import { useEffect, useEffectEvent, useRef, useState } from "react";
import { getReportDeviceId, type BackendClient } from "../../backendClient";
import { errorText } from "../../errorText";
import { isLegacyUpgradeSkipped } from "../../storeConnection/credential";
import {
  HINT_ERRORS,
  HintError,
  parseLegacyUpgradeHint,
  type LegacyUpgradeHint,
} from "../legacyUpgrade";

/**
 * The back end's hint for recovering this terminal's earlier connection, read
 * on arrival and on each retry (only the latest read counts). A terminal that
 * has no earlier store and is not eligible goes on to the connection code,
 * as does one whose session chose the code already. `onLoad` runs as a read
 * begins, so that a choice made against an older hint is forgotten.
 */
export function useUpgradeHint(client: BackendClient, expected: string | null, onLoad: () => void) {
  const [skipped, setSkipped] = useState(() => isLegacyUpgradeSkipped());
  const [hint, setHint] = useState<LegacyUpgradeHint | null>(null);
  const [loading, setLoading] = useState(() => !skipped);
  const [loadError, setLoadError] = useState("");
  const [reloadCounter, setReloadCounter] = useState(0);
  const loadGeneration = useRef(0);
  const beginLoad = useEffectEvent(onLoad);

  useEffect(() => {
    if (skipped) return;
    const generation = ++loadGeneration.current;
    const current = () => generation === loadGeneration.current;
    setLoading(true);
    setHint(null);
    setLoadError("");
    beginLoad();
    (async () => {
      try {
        const { data, error } = await client.rpc("get_legacy_terminal_upgrade_hint", {
          p_device_id: getReportDeviceId(),
          p_device_type: "kiosk",
          p_expected_store_id: expected,
        });
        if (!current()) return;
        if (error) {
          setLoadError(errorText(error) || HINT_ERRORS.loadFailed);
          return;
        }
        const reply = data as Record<string, unknown> | null;
        if (
          reply &&
          typeof reply === "object" &&
          !Array.isArray(reply) &&
          reply.eligible === false &&
          expected === null
        ) {
          setSkipped(true);
          return;
        }
        setHint(parseLegacyUpgradeHint(data, expected));
      } catch (error) {
        if (!current()) return;
        setLoadError(
          error instanceof HintError ? error.message : errorText(error) || HINT_ERRORS.loadFailed,
        );
      } finally {
        if (current()) setLoading(false);
      }
    })();
    return () => {
      loadGeneration.current += 1;
    };
  }, [client, expected, reloadCounter, skipped]);

  return { skipped, hint, loading, loadError, retry: () => setReloadCounter((n) => n + 1) };
}
