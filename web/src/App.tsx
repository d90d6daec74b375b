import { NativeApp } from "./NativeApp";
import { DesktopDevelopmentGate } from "./features/setup/DesktopDevelopmentGate";
import { isNativeDesktop } from "./host/bridge";

export function App() {
  return isNativeDesktop() ? <NativeApp /> : <DesktopDevelopmentGate />;
}
