import { useCallback, useEffect, useMemo, useState, type MutableRefObject } from "react";
import { type BackendClient } from "../backendClient";
import { errorText } from "../errorText";
import type { RealtimeBroker } from "../realtimeBroker";
import {
  STORE_SETTING_COLUMNS,
  readKioskOrderWaitMinutes,
  saveKioskOrderWaitMinutes,
  settingsFromRow,
  settingsWithoutStore,
  type StoreSettingField,
  type StoreSettings,
} from "./storeSettings";

/**
 * The settings of the connected store, read once per store and kept current by
 * realtime, and one refresher per setting a screen may ask to read again.
 */
export function useStoreSettings(
  broker: RealtimeBroker,
  resolvedStoreId: string | null,
  initialStoreId: string | null,
  storeIdRef: MutableRefObject<string | null>,
  clientRef: MutableRefObject<BackendClient>,
) {
  const [settings, setSettings] = useState<StoreSettings>(() => ({
    ...settingsWithoutStore(),
    kioskOrderWaitMinutes: readKioskOrderWaitMinutes(initialStoreId),
  }));

  const applySetting = useCallback(
    <F extends StoreSettingField>(field: F, value: StoreSettings[F]) => {
      setSettings((s) => (s[field] === value ? s : { ...s, [field]: value }));
    },
    [],
  );

  const refreshColumn = useCallback(
    async (index: number): Promise<void> => {
      const { column, field, apply, onFailure } = STORE_SETTING_COLUMNS[index];
      const storeId = storeIdRef.current;
      if (!storeId) {
        applySetting(field, settingsWithoutStore()[field]);
        return;
      }
      let failure: string | null = null;
      let value: unknown = null;
      try {
        const { data, error } = await clientRef.current
          .from("stores")
          .select(column)
          .eq("id", storeId)
          .maybeSingle();
        if (error) failure = errorText(error);
        else value = data ? (data as unknown as Record<string, unknown>)[column] : null;
      } catch (error) {
        failure = errorText(error) || String(error);
      }
      if (storeIdRef.current !== storeId) return;
      if (failure !== null) {
        console.warn(`[StoreConnection] failed to fetch ${column}:`, failure);
        if (onFailure !== undefined) applySetting(field, onFailure);
        return;
      }
      const applied = apply(value);
      if (field === "kioskOrderWaitMinutes") saveKioskOrderWaitMinutes(storeId, applied);
      applySetting(field, applied);
    },
    [applySetting, storeIdRef, clientRef],
  );

  useEffect(() => {
    broker.setStoreId(resolvedStoreId);
    if (!resolvedStoreId) {
      setSettings(settingsWithoutStore());
      return;
    }
    applySetting("kioskOrderWaitMinutes", readKioskOrderWaitMinutes(resolvedStoreId));
    STORE_SETTING_COLUMNS.forEach((_, i) => void refreshColumn(i));
    const off = broker.onPostgresChange(
      { table: "stores", event: "UPDATE", filter: `id=eq.${resolvedStoreId}` },
      (payload) => {
        const row = payload && typeof payload.new === "object" && payload.new ? payload.new : {};
        const patch = settingsFromRow(row);
        if (patch.kioskOrderWaitMinutes !== undefined)
          saveKioskOrderWaitMinutes(resolvedStoreId, patch.kioskOrderWaitMinutes);
        if (Object.keys(patch).length > 0) setSettings((s) => ({ ...s, ...patch }));
      },
    );
    return off;
  }, [broker, resolvedStoreId, refreshColumn, applySetting]);

  const refreshers = useMemo(() => {
    const byField = (field: StoreSettingField) => {
      const index = STORE_SETTING_COLUMNS.findIndex((c) => c.field === field);
      return () => refreshColumn(index);
    };
    return {
      refreshRequireEmployeeNumber: byField("requireEmployeeNumber"),
      refreshKioskIdleSlidesOnly: byField("kioskIdleSlidesOnly"),
      refreshKioskIdleSlideSeconds: byField("kioskIdleSlideSeconds"),
      refreshOrderMode: byField("orderMode"),
      refreshKioskPagerEnabled: byField("kioskPagerEnabled"),
      refreshKioskOrderWaitMinutes: byField("kioskOrderWaitMinutes"),
    };
  }, [refreshColumn]);

  return { settings, refreshers };
}
