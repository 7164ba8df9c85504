# Seconds each test took in a whole run on two cores, by GoogleTest suite
# (<Prefix>.<Suite>) or, for a test that runs a whole binary or a script, by
# CTest name. A CTest process's cost is the sum of its suites' (see
# cmake/KivoTestSuites.cmake): CTest starts the longest first, so that on a
# fresh clone, with no timings of its own, the long suites and the desktop
# tests (two displays, one at a time each) do not come last and run on alone
# while the cores idle. Written by scripts/test-costs from a run's log; suites
# under two seconds are left out. A new long suite belongs here once measured.
set(KIVO_TEST_COSTS
  KivoVeskApp.Wayland 158
  KivoVesk.MovieCutShort 98
  KivoVeskAppX11.RecordingFlowControlsX11 90
  KivoVeskAppWindow.RecordingReviewDesktopTest 41
  KivoVesk.ReviewVideoDecoderBehind 38
  KivoActions.S3AgainstMoto 36
  KivoVeskApp.RecordingPlayerViewPlayback 36
  KivoVeskApp.RecordingAppX11 31
  KivoVeskApp.ShellProcess 31
  KivoVeskApp.RecordingPlayerSound 22
  KivoVeskApp.ShellQuitDuringAlert 22
  KivoVesk.ScreenRecorderStart 20
  KivoVesk.ScreenCastRecording 19
  KivoVesk.VideoEditOddSources 18
  KivoVesk.RecordingX11 17
  KivoEngines.MediaEngineStage 16
  KivoVesk.MovieJoinedPieces 15
  KivoVeskAppX11.RecordingFlowX11 13
  KivoActions.FloatShelfWindow 12
  KivoVeskApp.ShellFirstMinutes 12
  KivoVeskAppWindow.EditorWindowTest 12
  KivoEngines.MetadataRemovalTest 11
  KivoVesk.RecordingSoundServer 11
  KivoVeskAppWindow.RecordingTimelineWindowTest 11
  KivoVeskAppX11.CaptureFlowX11 10
  KivoEngines.VideoEnginesTest 9
  KivoVesk.RecordingEncoderStall 9
  KivoVesk.ScreenCastFractional 9
  KivoEngines.DocumentOldWordTest 8
  KivoVesk.RecordingSoundInput 8
  KivoEngines.ImageConversionCarriesDescriptions 7
  KivoEngines.ImageConversionCarriesMetadata 7
  KivoEngines.ImageReadHostile 7
  KivoEngines.PDFToImagesTest 7
  KivoEngines.TextRecognitionTest 7
  KivoVesk.MovieContainerSeek 7
  KivoVesk.MovieFrameReaderPictureLimit 7
  workflow.UploadStepsAgainstMoto 7
  KivoEngines.PDFToolsTest 6
  KivoVeskAppX11.Sizes/PasteboardX11SizeTest 6
  workflow.CrossProcessTest 6
  KivoActions.UploadActionAgainstMoto 5
  KivoActions.UploadSettingsModelAgainstMoto 5
  KivoCore.BackupDocument 5
  KivoEngines.ArchiveEnginesTest 5
  KivoEngines.EngineOutputStage 5
  KivoEngines.MetadataReaderTest 5
  KivoVesk.MovieFrameReaderPassOver 5
  KivoVeskApp.RecordingFilmstripTest 5
  KivoVeskApp.VeskEditorUploadAgainstMoto 5
  KivoVeskAppWindow.RecordingVideoOverlayWindowTest 5
  KivoVeskAppWindow.SettingsWindowTest 5
  KivoVeskAppX11.OwnWindowConcealmentX11 5
  KivoVeskAppX11.RecentClipboardX11Test 5
  KivoEngines.DocumentConversionTest 4
  KivoEngines.PDFToTextTest 4
  KivoVesk.CaptureX11 4
  KivoVesk.RecordingEncoderSoundTimes 4
  KivoVesk.RecordingWriterFinishing 4
  KivoVesk.VideoEditExportMovies 4
  KivoVeskApp.JobUndoThroughHost 4
  KivoVeskApp.RecordingReviewRender 4
  KivoVeskApp.VeskEditorUploadFilebin 4
  KivoVeskAppWindow.RecordingReviewScreenshotTest 4
  KivoVeskAppX11.RecordingCameraX11 4
  KivoVeskAppX11.SettingsShortcutRecorderX11 4
  Platform.WaylandSessionHarness 4
  KivoActions.CrashLeftovers 3
  KivoEngines.DocumentOfficeEnd 3
  KivoEngines.ImageRead 3
  KivoVesk.RecordingPresetStep 3
  KivoVesk.VideoEditPlanesAgainstFFmpeg 3
  KivoVeskApp.Cases/CanvasDocumentPictureEditTest 3
  KivoVeskApp.ShellReviewWindow 3
  KivoVeskApp.VeskRecordingRecovery 3
  KivoVeskAppWindow.RoundedPopupWindowTest 3
  KivoVeskAppWindow.StyleBarWindowTest 3
  LazyLibraries.LazyLibraryStubs 3
  KivoInteraction.PortalHotKeyGrabberTest 2
  KivoInteraction.WheelDesktop 2
  KivoVeskApp.ShareSessionTest 2
  PlissaCore.SlowPortalFixture 2
  workflow.PropertyList 2
  workflow.WorkflowTickerPace 2
)
